// Plays back the Options dialog's test recording: the compressed blocks of the send queue
// between the read and the write position, decompressed and handed to sound output.
#pragma once

#include "core/audio_binding.h"
#include "media/media_state.h"

namespace plx {

// Does nothing when nothing was recorded or sound is already playing. Afterwards the read
// position is back at the first slot, so the recording can be played again.
void playTestRecording(AudioStreamState& audio, const AudioFunctions& library);

}  // namespace plx
