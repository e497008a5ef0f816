// Opening and closing the microphone for the talk button, the audio test and hands-free calls.
#include "media/audio_stream.h"

#include "audio/plx_audio_processing.h"

namespace plx {

namespace {
constexpr std::int32_t kHandsFreeProcessing =
    PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL | PLX_AUDIO_VOICE_DETECT;
constexpr std::int32_t kCleanVoice = PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL;
}  // namespace

// Told to the library only when it changes: push to talk without the clean-up never
// calls it, and a library without processing is left as it is.
void AudioStream::applyProcessing() {
    const std::int32_t wanted = handsFree_ ? kHandsFreeProcessing : settings_.CleanPushToTalk ? kCleanVoice : 0;
    if (wanted == processing_) return;
    processing_ = library_->PLXSetAudioProcessing(wanted) == 0 ? wanted : 0;
}

void AudioStream::showMicLamp() {
    if (micLamp_) micLamp_(audio_.captureState == kCaptureOpen && !muted_);
}

void AudioStream::startCapture() {
    applyProcessing();
    std::int32_t result = library_->PLXInitAudioIn(0, 0, &audio_.captureHandle, 0);
    if (result != 0) {
        // Sound hardware that cannot record and play at once: give up playback for the microphone.
        library_->PLXCloseAudioOut(audio_.playbackHandle);
        audio_.playbackState = kPlaybackClosed;
        result = library_->PLXInitAudioIn(0, 0, &audio_.captureHandle, 0);
    }
    if (result == 0) {
        audio_.captureState = kCaptureOpen;
        showMicLamp();
    }
    if (started_) started_();
}

void AudioStream::stopCapture() {
    library_->PLXCloseAudioIn(audio_.captureHandle);
    audio_.captureState = kCaptureClosed;
    if (micLamp_) micLamp_(false);
}

void AudioStream::talkDown() {
    if (!handsFree_) return startCapture();
    muted_ = true;
    showMicLamp();
}

void AudioStream::talkUp() {
    if (!handsFree_) return stopCapture();
    muted_ = false;
    showMicLamp();
}

void AudioStream::leaveHandsFree() {
    if (!handsFree_) return;
    library_->PLXCloseAudioIn(audio_.captureHandle);
    handsFree_ = false;
    muted_ = false;
}

void AudioStream::followCall(bool callStarted, bool callEnded) {
    if (callStarted && settings_.HandsFree) {
        handsFree_ = true;
        muted_ = false;
        if (audio_.captureState == kCaptureOpen) stopCapture();  // opened again with processing
        startCapture();
    } else if (callEnded && handsFree_) {
        handsFree_ = false;
        muted_ = false;
        if (audio_.captureState == kCaptureOpen) stopCapture();
    }
}

}  // namespace plx
