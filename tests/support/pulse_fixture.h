// A private sound server for tests: a PulseAudio daemon of the test's own, with two null
// sinks, "mic" (its monitor is the default source, so what is played into it is what a
// program records) and "spk" (the default sink; its monitor is what a program played).
// Programs reach it as on a desktop: PortAudio -> ALSA default -> the pulse plugin, set
// by an ~/.asoundrc and PULSE_SERVER. The daemon is started by the fixture and stopped by
// its PID; no desktop session or system daemon is needed. An idle null sink renders in
// blocks of up to two seconds, and a stream that connects waits out the block in progress:
// the fixture keeps a low-latency reader on each monitor so that streams start at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plx::test {

// A child process started with an environment of its own; stopped by PID.
class ChildProcess {
public:
    ChildProcess() = default;
    // quiet: its standard output and error go to /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet = false);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running();
    // Sends signal, waits up to timeoutMs, then kills. Returns the exit status (-1 if killed).
    int stop(int signal, int timeoutMs = 3000);
    // Waits up to timeoutMs for the process to end by itself; -1 when it did not.
    int wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

class PulseFixture {
public:
    PulseFixture() = default;
    // sinkRate: the samples a second of both sinks; 8000 unless a test needs wideband sound.
    explicit PulseFixture(int sinkRate) : sinkRate_(sinkRate) {}
    ~PulseFixture() { stop(); }
    PulseFixture(const PulseFixture&) = delete;
    PulseFixture& operator=(const PulseFixture&) = delete;

    // Whether the daemon and its tools are installed.
    static bool available();

    // Starts the daemon and waits (bounded) until it answers. False, with why(), when not.
    bool start();
    void stop();
    const std::string& why() const { return why_; }
    pid_t daemonPid() const { return daemon_.pid(); }

    // The server's address, for PULSE_SERVER.
    std::string server() const { return "unix:" + dir_ + "/run/native"; }
    // The directory holding the client home with its .asoundrc.
    std::string clientHome() const { return dir_ + "/client"; }
    // KEY=VALUE lines a client process needs: HOME with the .asoundrc, PULSE_SERVER, and
    // the rest of this process's environment.
    std::vector<std::string> clientEnvironment() const;
    // Points this process at the server. Call before the first sound call: the sound
    // system reads its configuration once.
    void useInThisProcess() const;

    // Plays a WAV file into the microphone sink ("mic"); the returned process ends when
    // the file has played.
    ChildProcess feedMicrophone(const std::string& wavFile) const;
    // Records the speaker sink's monitor into a WAV file (mono, 16 bit, at `rate`) until
    // stopped (stop(SIGINT) finishes the file).
    ChildProcess recordSpeaker(const std::string& wavFile, int rate = 8000) const;
    // Runs a pactl command against the server; its exit status.
    int pactl(const std::vector<std::string>& args) const;
    // Its standard output, empty when it failed.
    std::string pactlOutput(const std::vector<std::string>& args) const;

    // A room around the microphone: what the speaker plays comes back into the microphone
    // delayMs later at gainDb (a loopback from the speaker's monitor into the microphone
    // sink, beside whatever else is played into it). Call before anything else plays into
    // the microphone. False, with why(), when the server refused it.
    bool addEcho(int delayMs, double gainDb);

private:
    int sinkRate_ = 8000;
    std::string dir_;
    std::string why_;
    ChildProcess daemon_;
    std::vector<ChildProcess> keepers_;
};

// 16-bit mono WAV files.
bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate);
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate);

}  // namespace plx::test
