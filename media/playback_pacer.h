// When a closed playback device may start: classic waits for a fifth received block; low
// delay starts one safety margin after the first block of a stretch. The margin follows
// the arrival jitter of recent blocks (the interarrival jitter of RTP receivers, with the
// sound's own length as the send spacing): it rises at once, falls slowly while arrivals
// are steady, and jumps on an underrun. Times are milliseconds of a monotonic clock.
#pragma once

#include <cstdint>
#include <functional>

namespace plx {

class PlaybackPacer {
public:
    static constexpr double kMinMarginMs = 40;
    static constexpr double kMaxMarginMs = 1000;
    // A device that closed this short a time before the next block arrived ran dry mid-stretch.
    static constexpr std::int64_t kUnderrunWindowMs = 1000;
    // Arrivals further apart than this begin a new stretch and say nothing about jitter.
    static constexpr std::int64_t kStretchBreakMs = 2000;

    // One received block: its arrival and how long its sound plays.
    void arrived(std::int64_t nowMs, double soundMs, bool deviceOpen);
    // The device was seen closing by itself (everything handed over has been played);
    // blocksWaiting: sound had already arrived that it did not get in time.
    void deviceClosed(std::int64_t nowMs, bool blocksWaiting);
    // Whether the waiting blocks may be handed over now (device closed, blocks waiting).
    bool mayStart(std::int64_t nowMs) const;

    double jitterMs() const { return jitter_; }
    double marginMs() const { return margin_; }
    int underruns() const { return underruns_; }

private:
    void underrun(double silenceMs);

    double jitter_ = 0;
    double margin_ = kMinMarginMs;
    double stretchMargin_ = kMinMarginMs;  // the margin the current stretch started with
    int underruns_ = 0;
    std::int64_t lastArrival_ = -1;
    double lastSoundMs_ = 0;
    std::int64_t firstWaiting_ = -1;  // arrival of the oldest block held while the device is closed
    std::int64_t closedAt_ = -1;
};

}  // namespace plx
