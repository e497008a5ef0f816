// Plays back the Options dialog's test recording: the compressed blocks of the send queue
// between the read and the write position, decompressed and handed to sound output.
#pragma once

#include "core/audio_binding.h"
#include "media/media_state.h"
#include "core/settings.h"

namespace plx {

// Does nothing when nothing was recorded or sound is already playing. Afterwards the read
// position is back at the first slot, so the recording can be played again. The sound is
// played at the speaker volume (a slider position, as a call plays it).
void playTestRecording(AudioStreamState& audio, const AudioFunctions& library,
                       std::int16_t speakerVolume = kVolumeMiddle);

}  // namespace plx
