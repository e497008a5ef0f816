// Opening and closing the microphone for the talk button and the audio test.
#pragma once

#include "core/ports.h"
#include "core/audio_binding.h"
#include "media/media_state.h"

namespace plx {

// Opens the capture device; when that fails, closes playback once and tries again.
void startAudioCapture(AudioStreamState& audio, AudioBinding& library, CallIndicators& indicators);
void stopAudioCapture(AudioStreamState& audio, AudioBinding& library, CallIndicators& indicators);

}  // namespace plx
