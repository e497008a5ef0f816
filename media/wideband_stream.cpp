#include "media/wideband_stream.h"

#include "audio/plx_audio_processing.h"
#include "media/audio_volume.h"
#include "media/time_stretch.h"
#include "wire/wideband_frame.h"

#include <algorithm>
#include <memory>

namespace plx {

namespace {
constexpr std::int64_t kSamplesPerMs = kWidebandRate / 1000;
constexpr std::int32_t kHandsFreeProcessing =
    PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL | PLX_AUDIO_VOICE_DETECT;
constexpr std::int32_t kCleanVoice = PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL;
}  // namespace

JitterBuffer::Fit pitchKeepingFit() {
    auto stretcher = std::make_shared<tsm::Stretcher>(kWidebandRate);
    return [stretcher](std::span<const std::int16_t> block, int wanted, int limit) {
        stretcher->reset();  // what a block could not make is the buffer's to ask again
        return stretcher->adjust(block, wanted, limit);
    };
}

WidebandStream::WidebandStream(AudioStreamState& audio, AudioBinding& library, DataSender& sender,
                               const CallExtensions& call, const std::int16_t& dataConnState, const Settings& settings,
                               JitterBuffer::Fit fit, Clock clock)
    : audio_(audio), library_(library), sender_(sender), call_(call), dataConnState_(dataConnState),
      settings_(settings), clock_(std::move(clock)),
      jitter_(std::move(fit), 1000.0 * kQueuedAheadSamples / kWidebandRate + 10 /* the tick */),
      callWasUp_(dataConnState == kDataOpen) {}

bool WidebandStream::active() const {
    return call_.agreed(PLX_CAP_WIDEBAND) && widebandAvailable(library_.fn()) && encoder_.valid();
}

// A new call starts the buffer and the timestamps again.
void WidebandStream::callChanged() {
    const bool up = dataConnState_ == kDataOpen;
    if (up == callWasUp_) return;
    callWasUp_ = up;
    handsFreeWanted_ = up && settings_.HandsFree;
    jitter_.reset();
    epochMs_ = -1;
    timestamp_ = 0;
}

// Told to the library only when it changes: push to talk without the clean-up never
// calls it, and a library without processing is left as it is.
void WidebandStream::applyProcessing() {
    const std::int32_t wanted = handsFree_ ? kHandsFreeProcessing : settings_.CleanPushToTalk ? kCleanVoice : 0;
    if (wanted == processing_) return;
    processing_ = library_->PLXSetAudioProcessing16(wanted) == 0 ? wanted : 0;
}

void WidebandStream::showMicLamp() {
    if (micLamp_) micLamp_(capturing_ && !muted_);
}

bool WidebandStream::startCapture() {
    if (capturing_) return true;
    if (!active()) return false;
    applyProcessing();
    if (library_->PLXInitAudioIn16() != 0) return false;
    capturing_ = true;
    audio_.captureState = kCaptureOpen;
    openedMs_ = now();
    framesSinceOpen_ = 0;
    // The timestamps run on across the pause since the last frame, as the clock did.
    if (epochMs_ >= 0) {
        const auto elapsed = static_cast<std::uint32_t>((now() - epochMs_) * kSamplesPerMs);
        const std::uint32_t frames = elapsed / kWidebandFrameSamples;
        const std::uint32_t atClock = frames * kWidebandFrameSamples;
        if (static_cast<std::int32_t>(atClock - timestamp_) > 0) timestamp_ = atClock;
    }
    showMicLamp();
    return true;
}

void WidebandStream::stopCapture() {
    if (!capturing_) return;
    library_->PLXCloseAudioIn16();
    capturing_ = false;
    handsFree_ = false;
    muted_ = false;
    audio_.captureState = kCaptureClosed;
    if (micLamp_) micLamp_(false);
}

bool WidebandStream::followHandsFree() {
    callChanged();
    const bool wanted = handsFreeWanted_ && dataConnState_ == kDataOpen && active();
    if (handsFree_ && !wanted) stopCapture();
    if (!handsFree_ && wanted && !capturing_) {
        handsFree_ = true;  // before the microphone opens: its frames are processed from the first
        muted_ = false;
        if (!startCapture()) handsFree_ = false;
    }
    return handsFree_;
}

void WidebandStream::talkDown() {
    if (!handsFree_) return;
    muted_ = true;
    showMicLamp();
}

void WidebandStream::talkUp() {
    if (!handsFree_) return;
    muted_ = false;
    showMicLamp();
}

void WidebandStream::captureStep() {
    callChanged();
    if (!capturing_) return;
    for (int i = 0; i < kFramesPerStep; ++i) {
        if (library_->PLXGetAudioIn16(frame_.data()) != kWidebandFrameSamples) break;
        // No call, or one that did not agree wideband: the microphone's frames go nowhere.
        if (dataConnState_ != kDataOpen || !call_.agreed(PLX_CAP_WIDEBAND)) continue;
        if (framesSinceOpen_ >= (now() - openedMs_) / kWidebandFrameMs + kFramesAheadOfClock) continue;
        ++framesSinceOpen_;
        // Hands-free sends speech only: silence and a muted microphone cost nothing on the
        // wire; the timestamps run on with the clock, as across a pause in push to talk.
        if (handsFree_ && (muted_ || library_->PLXAudioIn16Voice() == 0)) {
            if (epochMs_ >= 0) timestamp_ += kWidebandFrameSamples;
            continue;
        }
        if (epochMs_ < 0) epochMs_ = now();
        applyVolume(frame_.data(), frame_.size(), settings_.MicVolume);
        encoder_.setBitrate(widebandBitrate(audio_.quality));
        const std::size_t n = encoder_.encode(frame_, packet_);
        if (n > 0) {
            const std::string message = wire::widebandMessage(
                sequence_, timestamp_, std::string_view(reinterpret_cast<const char*>(packet_.data()), n));
            sender_.send(message);  // not taken: dropped, its number used all the same
        }
        ++sequence_;
        timestamp_ += kWidebandFrameSamples;
    }
}

void WidebandStream::receive(std::string_view payload) {
    callChanged();
    const auto frame = wire::parseWidebandFrame(payload);
    if (!frame) return;
    jitter_.push(*frame, now());
    playbackStep();
}

void WidebandStream::playbackStep() {
    callChanged();
    for (;;) {
        if (playing_ && library_->PLXStatusAudioOut16() >= kQueuedAheadSamples) return;
        const std::span<const std::int16_t> sound = jitter_.pull(now());
        if (sound.empty()) break;
        if (!playing_) {
            if (library_->PLXInitAudioOut16() != 0) continue;  // no device: this sound is lost
            playing_ = true;
        }
        out_.assign(sound.begin(), sound.end());
        applyVolume(out_.data(), out_.size(), settings_.SpeakerVolume);
        library_->PLXSetAudioOut16(out_.data(), static_cast<std::int32_t>(out_.size()));
    }
    // The talker is silent: the device closes once all it was given has played.
    if (playing_ && !jitter_.playing() && library_->PLXStatusAudioOut16() <= 0) {
        library_->PLXCloseAudioOut16();
        playing_ = false;
    }
}

double WidebandStream::delayMs() const {
    if (!playing_) return 0;
    const std::int32_t queued = library_->PLXStatusAudioOut16();
    return jitter_.delayMs() + (queued > 0 ? static_cast<double>(queued) / kSamplesPerMs : 0.0);
}

}  // namespace plx
