#include "media/audio_capture.h"

namespace plx {

void startAudioCapture(AudioStreamState& audio, AudioBinding& library, CallIndicators& indicators) {
    int32_t result = library->PLXInitAudioIn(0, 0, &audio.captureHandle, 0);
    if (result != 0) {
        // Sound hardware that cannot record and play at once: give up playback for the microphone.
        library->PLXCloseAudioOut(audio.playbackHandle);
        audio.playbackState = 1;
        result = library->PLXInitAudioIn(0, 0, &audio.captureHandle, 0);
    }
    if (result == 0) {
        audio.captureState = kCaptureOpen;
        indicators.setMicLamp(true);
    }
}

void stopAudioCapture(AudioStreamState& audio, AudioBinding& library, CallIndicators& indicators) {
    library->PLXCloseAudioIn(audio.captureHandle);
    audio.captureState = kCaptureClosed;
    indicators.setMicLamp(false);
}

}  // namespace plx
