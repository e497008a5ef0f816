#include "media/audio_test.h"

#include "media/audio_stream.h"
#include "media/audio_volume.h"
#include "wire/wire_format.h"

#include <algorithm>
#include <array>
#include <vector>

namespace plx {

namespace {

// Radio quality doubles each frame's samples; a slot holds the mode byte and whole frames.
constexpr int kLargestSound =
    2 * wire::kGsmFrameSamples * ((kAudioSlotBytes - 1 + wire::kGsmFrameBytes - 1) / wire::kGsmFrameBytes);

}  // namespace

void playTestRecording(AudioStreamState& audio, const AudioFunctions& library, std::int16_t speakerVolume) {
    if (audio.readPos == audio.writePos || audio.playbackState == kPlaybackOpen) return;
    if (library.PLXInitAudioOut(0, 0, &audio.playbackHandle) == 0) audio.playbackState = kPlaybackOpen;
    // One byte per sample: (1999 + 32) / 33 gives 61 frames, times 320 is 19520 bytes.
    std::vector<std::uint8_t> sound(kLargestSound);
    // At most one pass over the queue, whatever the positions hold.
    for (int n = 0; n < kSendQueueSlots && audio.readPos != audio.writePos; ++n) {
        const int index = std::clamp<int>(audio.readPos, 1, kSendQueueSlots) - 1;
        const AudioSlot& slot = audio.sendQueue[static_cast<std::size_t>(index)];
        const std::int32_t count = std::clamp<std::int32_t>(slot.count, 0, kAudioSlotBytes);
        // A slot of one byte holds the mode byte and no frame, so it counts as silence and is
        // skipped.
        const std::int32_t samples = count > 1 ? library.PLXUnCompressAudioGSM(slot.data.data(), count, sound.data()) : 0;
        if (samples > 0 && samples <= kLargestSound) applyVolume(sound.data(), static_cast<std::size_t>(samples), speakerVolume);
        if (samples > 0 && samples <= kLargestSound &&
            library.PLXSetAudioOut(audio.playbackHandle, sound.data(), samples) != 0)
            audio.playbackState = kPlaybackClosed;
        // Positions count from 1 and index from 0, hence the 2: position 5 goes to 6, position 40
        // wraps to 1.
        audio.readPos = static_cast<std::int16_t>(index + 2 > kSendQueueSlots ? 1 : index + 2);
    }
    audio.readPos = 1;
}

void AudioStream::recordTest() {
    audio_.testMode = true;
    startCapture();
}

bool AudioStream::playTest() {
    if (audio_.readPos == audio_.writePos || audio_.playbackState == kPlaybackOpen) return false;
    playTestRecording(audio_, library_.fn(), settings_.SpeakerVolume);
    if (started_) started_();
    return true;
}

}  // namespace plx
