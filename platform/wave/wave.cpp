/*
 * Makes PortAudio the system's backend, with its default playback latency.
 */
#include "platform/wave/portaudio_wave.h"
#include "platform/wave/wave.h"

namespace plx::wave {

std::unique_ptr<Backend> makeSystemBackend() { return std::make_unique<PortAudioWave>(); }

}  // namespace plx::wave
