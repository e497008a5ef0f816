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
    playStart_ = -1;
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
    underrunWaiting_ = true;
    margin_ = std::min(kMaxMarginMs, std::max(margin_, stretchMargin_ + silenceMs + kUnderrunSafetyMs));
}

void PlaybackPacer::started(std::int64_t nowMs) {
    playStart_ = nowMs;
    handedMs_ = 0;
    slackCount_ = 0;
    afterUnderrun_ = underrunWaiting_;
    underrunWaiting_ = false;
}

double PlaybackPacer::slackMs() const {
    const int n = std::min(slackCount_, kSlackWindow);
    if (n == 0) return 0;
    return *std::min_element(slack_.begin(), slack_.begin() + n);
}

double PlaybackPacer::windowSpreadMs() const {
    const int n = std::min(slackCount_, kSlackWindow);
    if (n == 0) return 0;
    const auto [lo, hi] = std::minmax_element(slack_.begin(), slack_.begin() + n);
    return *hi - *lo;
}

double PlaybackPacer::safetyMs() const {
    double share = std::min(kJitterSafetyShare * (margin_ - kMinMarginMs), kMaxJitterSafetyMs);
    if (afterUnderrun_ && slackCount_ >= kSlackWindow) share = std::min(share, kJitterSafetyShare * windowSpreadMs());
    return kSafetyMs + share;
}

double PlaybackPacer::shrinkAboveMs() const {
    // The window's own spread is how much the arrivals of the last two seconds wandered:
    // after a stall or a burst it is back to a steady link's within the window, where the
    // jitter estimate (and the margin it gives) takes many seconds to fall.
    const double spreadSafety = kSafetyMs + std::min(kJitterSafetyShare * windowSpreadMs(), kMaxJitterSafetyMs);
    // Never below what a stretch on a steady link starts with, and never into the band where
    // blocks are lengthened.
    return std::max(kMinMarginMs, std::max(safetyMs(), spreadSafety) + kShrinkHysteresisMs);
}

double PlaybackPacer::stretchMs(std::int64_t nowMs, double soundMs) {
    if (playStart_ < 0) return 0;
    // The device plays the stretch's sound from its start on, so it needs the block handed
    // now when all before it has played.
    const double ahead = static_cast<double>(playStart_ - nowMs) + handedMs_;
    // A block that comes after all before it has played, while the device is still open,
    // plays after the silence the device made meanwhile: the stretch's sound now ends that
    // much later. Counted as lost slack instead, it would lengthen block after block for a
    // delay that is already there.
    if (ahead < 0) {
        playStart_ += static_cast<std::int64_t>(std::ceil(-ahead));
        ++silentRuns_;
    }
    slack_[static_cast<std::size_t>(slackCount_ % kSlackWindow)] = std::max(ahead, 0.0);
    if (++slackCount_ >= 2 * kSlackWindow) slackCount_ -= kSlackWindow;  // stays full, never overflows
    const double slack = slackMs();
    double change = std::clamp(safetyMs() - slack, 0.0, kMaxStretchShare * soundMs);
    // A whole window of blocks shows that the slack is more than the link needs; a few do
    // when it is far more.
    const double excess = slack - shrinkAboveMs();
    const bool shown = slackCount_ >= kSlackWindow || (slackCount_ >= kClearExcessBlocks && excess > kClearExcessMs);
    if (change == 0 && shown && excess > 0)
        change = -std::min(excess, (excess > kLargeExcessMs ? kFastShrinkShare : kMaxShrinkShare) * soundMs);
    return change;
}

void PlaybackPacer::handed(double playedMs, double changeMs) {
    handedMs_ += playedMs;
    for (double& s : slack_) s += changeMs;  // every block after this one gains (or loses) it
}

bool PlaybackPacer::mayStart(std::int64_t nowMs) const {
    return firstWaiting_ >= 0 && static_cast<double>(nowMs - firstWaiting_) >= margin_;
}

std::int64_t PlaybackPacer::msUntilStart(std::int64_t nowMs) const {
    if (firstWaiting_ < 0) return -1;
    const auto due = firstWaiting_ + static_cast<std::int64_t>(std::ceil(margin_));
    return std::max<std::int64_t>(0, due - nowMs);
}

}  // namespace plx
