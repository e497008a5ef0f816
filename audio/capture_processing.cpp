#include "audio/capture_processing.h"

#include "audio/plx_audio_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plx::audio {

namespace {
std::int16_t toSample(std::uint8_t byte) { return static_cast<std::int16_t>((byte - 128) * 256); }
std::uint8_t toByte(std::int16_t sample) {
    const int v = static_cast<int>(std::lround(sample / 256.0)) + 128;
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}
}  // namespace

CaptureProcessing::CaptureProcessing(int rate) : reference_(rate) {}

bool CaptureProcessing::setFlags(std::int32_t flags) {
    flags &= PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL | PLX_AUDIO_VOICE_DETECT;
    std::lock_guard guard(lock_);
    if (flags != 0 && !processor_) processor_ = VoiceProcessor::make(reference_.rate());
    if (flags != 0 && !processor_) {
        flags_.store(0);
        return false;
    }
    flags_.store(flags);
    return true;
}

void CaptureProcessing::startSession() {
    std::lock_guard guard(lock_);
    lastEnd_ = -1;
    hangOver_ = 0;
    if (!processor_ || (flags_.load() & PLX_AUDIO_ECHO_CANCEL) == 0) return;
    if (auto fresh = VoiceProcessor::make(reference_.rate())) {
        processor_ = std::move(fresh);
        configured_ = -1;
    }
}

bool CaptureProcessing::block(std::uint8_t* samples, std::size_t n, std::int64_t lastSampleNs) {
    if (flags_.load() == 0 || n == 0) return true;
    std::lock_guard guard(lock_);
    if (!prepare(n)) return true;
    std::transform(samples, samples + near_.size(), near_.begin(), toSample);
    const bool voice = run(n, lastSampleNs);
    std::transform(near_.begin(), near_.end(), samples, toByte);
    return voice;
}

bool CaptureProcessing::block(std::int16_t* samples, std::size_t n, std::int64_t lastSampleNs) {
    if (flags_.load() == 0 || n == 0) return true;
    std::lock_guard guard(lock_);
    if (!prepare(n)) return true;
    std::copy(samples, samples + near_.size(), near_.begin());
    const bool voice = run(n, lastSampleNs);
    std::copy(near_.begin(), near_.end(), samples);
    return voice;
}

bool CaptureProcessing::prepare(std::size_t n) {
    const std::int32_t flags = flags_.load();
    if (!processor_ || flags == 0) return false;
    if (flags != configured_) {
        processor_->configure({(flags & PLX_AUDIO_ECHO_CANCEL) != 0, (flags & PLX_AUDIO_NOISE_SUPPRESS) != 0,
                               (flags & PLX_AUDIO_GAIN_CONTROL) != 0});
        configured_ = flags;
    }
    // Whole frames only; a last part-frame passes as it was.
    const auto frame = static_cast<std::size_t>(processor_->frameSamples());
    near_.resize(n - n % frame);
    far_.resize(near_.size());
    return true;
}

bool CaptureProcessing::run(std::size_t n, std::int64_t lastSampleNs) {
    const std::size_t whole = near_.size();
    // Where the block sits on the speaker's timeline; consecutive blocks stay joined.
    std::int64_t start = reference_.position(lastSampleNs) - static_cast<std::int64_t>(n);
    if (lastEnd_ >= 0 && std::llabs(start - lastEnd_) <= EchoReference::kJoinSamples) start = lastEnd_;
    lastEnd_ = start + static_cast<std::int64_t>(n);
    reference_.read(start - kReferenceLeadMs * reference_.rate() / 1000, whole, far_.data());
    const auto frame = static_cast<std::size_t>(processor_->frameSamples());
    bool voice = false;
    for (std::size_t at = 0; at < whole; at += frame) {
        if (processor_->process(far_.data() + at, near_.data() + at, static_cast<int>(frame)))
            hangOver_ = kHangOverMs / 10;
        else if (hangOver_ > 0)
            --hangOver_;
        voice = voice || hangOver_ > 0;
    }
    return voice;
}

int CaptureProcessing::echoDelayMs() {
    std::lock_guard guard(lock_);
    return processor_ ? processor_->echoDelayMs() : -1;
}

}  // namespace plx::audio
