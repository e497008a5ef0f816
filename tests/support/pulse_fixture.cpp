#include "support/pulse_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace plx::test {

namespace {

// A copy, so the edits made for a child never reach this process.
std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

// Replaces or adds KEY=VALUE.
void setIn(std::vector<std::string>& env, const std::string& key, const std::string& value) {
    // The "=" belongs to the prefix: without it, PULSE_SINK would also match a longer name that
    // begins the same way.
    const std::string prefix = key + "=";
    for (auto& e : env)
        if (e.rfind(prefix, 0) == 0) {
            e = prefix + value;
            return;
        }
    env.push_back(prefix + value);
}

// Removes every entry for the key; an absent key changes nothing.
void removeFrom(std::vector<std::string>& env, const std::string& key) {
    const std::string prefix = key + "=";
    std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/usr/bin:/bin" the first round ends at 8 and the next starts at 9, where no colon is
    // left and the loop breaks. After a trailing colon start equals size(), which substr() still
    // accepts; the empty entry is then skipped.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Low byte first, as WAV requires, whatever the host's byte order: 8000 (0x1F40) is written as 40
// 1F.
void put16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
void put32(std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// argv must hold at least the program's name. When the spawn fails pid_ is not set, which callers
// detect with pid() <= 0.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet) {
    // These arrays only point into the caller's strings, which must last until the spawn call
    // returns. The spawn function wants non-const pointers and a null at the end of each list.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    ::posix_spawn_file_actions_destroy(&actions);
}

// The source forgets its pid, or its destructor would stop the child that was just handed over.
// Being noexcept, the move is also what a growing vector uses.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is stopped first; overwriting its pid would leave it running with
        // nobody to collect it.
        if (pid_ > 0) stop(SIGTERM);
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop(SIGTERM);
}

// Also collects the child: the first call after its end stores the status and clears pid_. The pid
// must not be used after that, as the system may give it to another process.
bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // An exit code of 3 is kept as 3; an end by signal becomes -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
    }
    return true;
}

// Polls every 10 ms against a steady clock, so changes of the system time do not matter. A result
// of -1 means either a timeout or an end by signal; pid_ is still set only after a timeout.
int ChildProcess::wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Gives the child timeoutMs to end by itself, then kills it. For a child already collected it just
// returns the stored status, so repeated calls do no harm.
int ChildProcess::stop(int signal, int timeoutMs) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    // The check of pid_ separates a timeout from a child that the signal ended, since wait() gives
    // -1 for both. SIGKILL cannot be caught, so the wait after it may block.
    if (wait(timeoutMs) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = -1;
    }
    return status_;
}

// paplay and parecord, used below, are other names of pacat and are not looked for separately.
bool PulseFixture::available() { return onPath("pulseaudio") && onPath("pactl") && onPath("pacat"); }

bool PulseFixture::start() {
    if (!available()) {
        why_ = "pulseaudio or pulseaudio-utils not installed";
        return false;
    }
    // A short path: the socket's name must fit a unix address.
    char pattern[] = "/tmp/plxpulse-XXXXXX";
    if (!::mkdtemp(pattern)) {
        why_ = "no temporary directory";
        return false;
    }
    dir_ = pattern;
    for (const char* sub : {"/run", "/state", "/home", "/client"}) ::mkdir((dir_ + sub).c_str(), 0700);
    {
        std::ofstream script(dir_ + "/server.pa");
        script << "load-module module-native-protocol-unix socket=" << dir_ << "/run/native auth-anonymous=1\n"
               << "load-module module-null-sink sink_name=mic format=s16le rate=" << sinkRate_ << " channels=1\n"
               << "load-module module-null-sink sink_name=spk format=s16le rate=" << sinkRate_ << " channels=1\n"
               << "set-default-source mic.monitor\n"
               << "set-default-sink spk\n";
        std::ofstream asoundrc(clientHome() + "/.asoundrc");
        asoundrc << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    }
    // The daemon's own home, runtime and state: nothing of a user's session is read or
    // touched. As root it runs in per-user mode with a warning; no system mode needed.
    std::vector<std::string> env = currentEnvironment();
    for (const char* key : {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
        removeFrom(env, key);
    setIn(env, "HOME", dir_ + "/home");
    setIn(env, "XDG_RUNTIME_DIR", dir_ + "/run");
    setIn(env, "XDG_CONFIG_HOME", dir_ + "/home/.config");
    setIn(env, "PULSE_RUNTIME_PATH", dir_ + "/run");
    setIn(env, "PULSE_STATE_PATH", dir_ + "/state");
    daemon_ = ChildProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                            "--disallow-module-loading=no", "--use-pid-file=no", "--disable-shm=yes",
                            "--realtime=no", "--high-priority=no", "--log-target=file:" + dir_ + "/daemon.log",
                            "-F", dir_ + "/server.pa"},
                           env);
    if (daemon_.pid() <= 0) {
        why_ = "pulseaudio did not start";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!daemon_.running()) {
            why_ = "pulseaudio exited; see " + dir_ + "/daemon.log";
            return false;
        }
        if (pactl({"info"}) == 0) {
            for (const char* monitor : {"--device=mic.monitor", "--device=spk.monitor"})
                keepers_.emplace_back(std::vector<std::string>{"pacat", "--record", monitor, "--latency-msec=10",
                                                               "--format=s16le", "--rate=" + std::to_string(sinkRate_),
                                                               "--channels=1"},
                                      clientEnvironment(), true);
            // The block each sink began idle with runs out within two seconds of its
            // creation, which came before the server answered.
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "pulseaudio did not answer within 10 s";
    return false;
}

// The recorders go while their server still runs, and the folder goes last because the daemon logs
// into it. Setting PLX_KEEP_PULSE_DIR to any value keeps the folder. A second call finds dir_
// empty and removes nothing.
void PulseFixture::stop() {
    keepers_.clear();
    daemon_.stop(SIGTERM);
    if (!dir_.empty() && !std::getenv("PLX_KEEP_PULSE_DIR")) {
        // With an error code, a failed removal does not throw out of the clean-up.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    dir_.clear();
}

// Built anew from this process's environment at each call, so later changes there reach the next
// client.
std::vector<std::string> PulseFixture::clientEnvironment() const {
    std::vector<std::string> env = currentEnvironment();
    removeFrom(env, "ALSA_CONFIG_PATH");  // the system's ALSA configuration reads ~/.asoundrc
    setIn(env, "HOME", clientHome());
    setIn(env, "PULSE_SERVER", server());
    setIn(env, "JACK_NO_START_SERVER", "1");
    return env;
}

// Makes the changes of clientEnvironment() in this process, and stop() does not take them back.
// Call it before other threads start and before any sound device is opened.
void PulseFixture::useInThisProcess() const {
    ::unsetenv("ALSA_CONFIG_PATH");
    ::setenv("HOME", clientHome().c_str(), 1);
    ::setenv("PULSE_SERVER", server().c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
}

// Returns while the file is still playing. The caller must keep the result: destroying it stops
// the player and cuts the sound short.
ChildProcess PulseFixture::feedMicrophone(const std::string& wavFile) const {
    return ChildProcess({"paplay", "--device=mic", wavFile}, clientEnvironment());
}

ChildProcess PulseFixture::recordSpeaker(const std::string& wavFile, int rate) const {
    return ChildProcess({"parecord", "--device=spk.monitor", "--file-format=wav", "--format=s16le",
                         "--rate=" + std::to_string(rate),
                         "--channels=1", "--latency-msec=20", wavFile},
                        clientEnvironment());
}

// Gives pactl's exit code, or -1 when it could not start or took over 5 s; the destructor then
// stops it. A try begun just before start()'s deadline can therefore run past it.
int PulseFixture::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = clientEnvironment();
    ChildProcess p(argv, env, true);
    if (p.pid() <= 0) return -1;
    const int r = p.wait(5000);
    return r;
}

std::string PulseFixture::pactlOutput(const std::vector<std::string>& args) const {
    std::string command = "env -u ALSA_CONFIG_PATH HOME='" + clientHome() + "' PULSE_SERVER='" + server() + "' pactl";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    return ::pclose(p) == 0 ? out : std::string{};
}

bool PulseFixture::addEcho(int delayMs, double gainDb) {
    const std::string module = pactlOutput({"load-module", "module-loopback", "source=spk.monitor", "sink=mic",
                                            "latency_msec=" + std::to_string(delayMs), "source_dont_move=true",
                                            "sink_dont_move=true", "adjust_time=1"});
    if (module.empty()) {
        why_ = "module-loopback did not load";
        return false;
    }
    // The loopback's own stream into the microphone sink is the only one there yet.
    std::string micIndex;
    std::istringstream sinks(pactlOutput({"list", "short", "sinks"}));
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (name == "mic") micIndex = index;
    }
    // The loopback sets its streams up a moment after it loads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string listed;
    while (std::chrono::steady_clock::now() < deadline) {
        listed = pactlOutput({"list", "short", "sink-inputs"});
        std::istringstream inputs(listed);
        for (std::string line; std::getline(inputs, line);) {
            std::istringstream fields(line);
            std::string index, sink;
            fields >> index >> sink;
            if (sink != micIndex) continue;
            char volume[32];
            // As a linear factor: a leading minus would read as a change to the volume.
            std::snprintf(volume, sizeof volume, "%.4f", std::pow(10.0, gainDb / 20));
            if (pactl({"set-sink-input-volume", index, volume}) == 0) return true;
            why_ = "the loopback's volume was refused";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "the loopback's stream into the microphone (sink " + micIndex + ") was not found in: " + listed;
    return false;
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate) {
    std::ofstream out(path, std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header minus 8 is 36. For 8000
    // samples, bytes is 16000 and this field 16036.
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    // A format chunk of 16 bytes: PCM, one channel, rate, bytes per second, 2 bytes per sample
    // frame, 16 bits.
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate * 2));
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    // A stream that fails stays failed, so this one check also covers the opening and the earlier
    // writes.
    return static_cast<bool>(out);
}

// Reads the chunks of a 16-bit mono PCM WAV file; a recorder stopped early may leave the
// data size unset, so the data chunk runs to the end of the file.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Neither reader checks bounds; the caller must know the bytes are there. The top byte is
    // widened to unsigned first, as shifting 0x80 or more by 24 would overflow an int.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(b[at + 3]) << 24));
    };
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
    // A file that cannot be opened gives no bytes and is refused here as too short.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    std::size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && at + 8 + 16 <= b.size()) {
            // Offsets from the chunk's start: format tag at 8, channels at 10, rate at 12, bits
            // per sample at 22.
            if (u16(at + 8) != 1 || u16(at + 10) != 1 || u16(at + 22) != 16) return false;
            rate = static_cast<int>(u32(at + 12));
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // Samples without a known rate are of no use, so the format chunk has to come first.
            if (!haveFormat) return false;
            std::size_t end = at + 8 + size;
            if (size == 0 || size == 0xFFFFFFFFu || end > b.size()) end = b.size();
            samples.clear();
            // A cut-off recording can end in half a sample; the test on i + 1 drops that odd byte.
            for (std::size_t i = at + 8; i + 1 < end; i += 2) samples.push_back(static_cast<std::int16_t>(u16(i)));
            return true;
        }
        // Other chunks are skipped. Chunks are padded to an even length, so one of size 5 takes 8
        // + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace plx::test
