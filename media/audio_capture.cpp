// Opening and closing the microphone for the talk button and the audio test.
#include "media/audio_stream.h"

namespace plx {

void AudioStream::startCapture() {
    std::int32_t result = library_->PLXInitAudioIn(0, 0, &audio_.captureHandle, 0);
    if (result != 0) {
        // Sound hardware that cannot record and play at once: give up playback for the microphone.
        library_->PLXCloseAudioOut(audio_.playbackHandle);
        audio_.playbackState = kPlaybackClosed;
        result = library_->PLXInitAudioIn(0, 0, &audio_.captureHandle, 0);
    }
    if (result == 0) {
        audio_.captureState = kCaptureOpen;
        if (micLamp_) micLamp_(true);
    }
    if (started_) started_();
}

void AudioStream::stopCapture() {
    library_->PLXCloseAudioIn(audio_.captureHandle);
    audio_.captureState = kCaptureClosed;
    if (micLamp_) micLamp_(false);
}

}  // namespace plx
