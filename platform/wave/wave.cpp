// The one place that picks the wave backend.
#include "platform/wave/portaudio_wave.h"
#include "platform/wave/wave.h"

#include <atomic>

namespace plx::wave {

namespace {
std::atomic<Backend*> testBackend{nullptr};

Backend& portAudio() {
    static PortAudioWave instance;
    return instance;
}
}  // namespace

Backend& backend() {
    if (Backend* b = testBackend.load(std::memory_order_acquire)) return *b;
    return portAudio();
}

void setBackendForTesting(Backend* replacement) {
    testBackend.store(replacement, std::memory_order_release);
}

}  // namespace plx::wave
