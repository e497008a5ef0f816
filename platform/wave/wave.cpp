#include "platform/wave/portaudio_wave.h"
#include "platform/wave/wave.h"

#include <chrono>

namespace plx::wave {

std::unique_ptr<Backend> makeSystemBackend() { return std::make_unique<PortAudioWave>(); }

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace plx::wave
