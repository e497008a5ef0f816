#include "media/playback_pacer.h"

#include <algorithm>
#include <cmath>

namespace plx {

namespace {

// Jitter moves toward a larger deviation at half the difference and toward a smaller one
// at a sixteenth (the RTP gain), so it follows the larger deviations; the margin covers
// twice that.
constexpr double kRiseGain = 0.5;
constexpr double kFallGain = 1.0 / 16;
constexpr double kJitterFactor = 2;
// Beyond the silence an underrun left, the next stretch waits this much more.
constexpr double kUnderrunSafetyMs = 20;
// While arrivals stay steady the margin gives up a sixty-fourth of its excess per block.
constexpr double kShrinkGain = 1.0 / 64;

}  // namespace

void PlaybackPacer::arrived(std::int64_t nowMs, double soundMs, bool deviceOpen) {
    if (lastArrival_ >= 0 && nowMs - lastArrival_ < kStretchBreakMs) {
        const double deviation = std::fabs(static_cast<double>(nowMs - lastArrival_) - lastSoundMs_);
        jitter_ += (deviation - jitter_) * (deviation > jitter_ ? kRiseGain : kFallGain);
    }
    lastArrival_ = nowMs;
    lastSoundMs_ = soundMs;

    const double wanted = std::clamp(kJitterFactor * jitter_, kMinMarginMs, kMaxMarginMs);
    if (wanted > margin_) margin_ = wanted;
    else margin_ -= (margin_ - wanted) * kShrinkGain;

    if (deviceOpen) {
        firstWaiting_ = -1;
        return;
    }
    if (firstWaiting_ < 0) {
        firstWaiting_ = nowMs;
        // Sound came back soon after the device ran dry: the margin the stretch started
        // with was too small by the silence heard.
        if (closedAt_ >= 0 && nowMs - closedAt_ < kUnderrunWindowMs) underrun(static_cast<double>(nowMs - closedAt_));
        stretchMargin_ = margin_;
    }
    closedAt_ = -1;
}

void PlaybackPacer::deviceClosed(std::int64_t nowMs, bool blocksWaiting) {
    closedAt_ = nowMs;
    firstWaiting_ = -1;
    if (!blocksWaiting) return;
    // The next block came a moment too late: an underrun all the same.
    underrun(0);
    stretchMargin_ = margin_;
    firstWaiting_ = nowMs;
    closedAt_ = -1;
}

void PlaybackPacer::underrun(double silenceMs) {
    ++underruns_;
    margin_ = std::min(kMaxMarginMs, std::max(margin_, stretchMargin_ + silenceMs + kUnderrunSafetyMs));
}

bool PlaybackPacer::mayStart(std::int64_t nowMs) const {
    return firstWaiting_ >= 0 && static_cast<double>(nowMs - firstWaiting_) >= margin_;
}

}  // namespace plx
