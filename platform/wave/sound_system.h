// Opening the sound system (PortAudio) quietly. Its device scan probes every backend;
// without a JACK server to reach, PortAudio's JACK probe and ALSA's JACK and hardware
// plugins only print connection errors, which are kept off the user's terminal. Used by
// the wave devices and the sound-file player, each on its first use of sound.
#pragma once

#include <fcntl.h>
#include <portaudio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plx::wave {

// Whether a JACK server is there to talk to: its socket exists.
inline bool jackServerRunning() {
    auto isSocket = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    };
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = name && *name ? name : "default";
    const std::string uid = std::to_string(::getuid());
    if (isSocket("/dev/shm/jack_" + server + "_" + uid + "_0")) return true;       // jackd 2
    if (isSocket("/dev/shm/jack-" + uid + "/" + server + "/jack_0")) return true;  // jackd 1
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)             // PipeWire's JACK
        if (isSocket(std::string(run) + "/pipewire-0")) return true;
    return false;
}

// Pa_Initialize with standard error silenced while it runs when no JACK server is there
// (the scan's messages are all that is printed then; anything another thread prints in
// that moment is lost too). Never starts a JACK server.
inline PaError initializeSoundSystemQuietly() {
    int saved = -1;
    if (!jackServerRunning()) {
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    const PaError e = Pa_Initialize();
    if (saved >= 0) {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    return e;
}

}  // namespace plx::wave
