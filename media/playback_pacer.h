// When a closed playback device may start: classic waits for a fifth received block; low
// delay starts one safety margin after the first block of a stretch. The margin follows
// the arrival jitter of recent blocks (the interarrival jitter of RTP receivers, with the
// sound's own length as the send spacing): it rises at once, falls slowly while arrivals
// are steady, and jumps on an underrun. Times are milliseconds of a monotonic clock.
// While a stretch plays, the pacer also keeps its slack: how long before the device needs
// it each block came. The talker's side can deliver later and later (its capture settles
// in steps, its sound card runs slow), which would eat the margin block by block until the
// device ran dry; when a block of the last two seconds came with less than the safety to
// spare, the next blocks are played a little longer to win it back. The safety is 20 ms on
// a steady link and grows by half of what jitter adds to the margin, by 25 ms at most: on a
// jittery link the next block can come later than any of the last two seconds, but the
// lateness seen already is covered by the slack itself.
// Slack is given back too: when every block of the last two seconds came with more to spare
// than the safety and 5 ms (and than a steady link's 40 ms margin), the next blocks are
// played shorter. After a stall or a microphone that delivered in bursts the stretch holds
// the large margin it started with; without this the delay would stay for as long as the
// stretch. Both are time-scale changes that keep the pitch.
#pragma once

#include <array>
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
    // Milliseconds until mayStart turns true (0: now); -1 while no block waits for it.
    std::int64_t msUntilStart(std::int64_t nowMs) const;

    // The most a block is lengthened: 2.5 % of its sound, a change of tempo too small to hear.
    static constexpr double kMaxStretchShare = 0.025;
    // The most a block is shortened: a quarter of its sound, and half of it while the slack
    // is more than kLargeExcessMs over what it should be (after a stall the stretch starts
    // with its silence added to the margin): a second of extra delay is gone within about
    // 2.5 s of talk. The pitch stays; the speech is that much faster for that while.
    static constexpr double kMaxShrinkShare = 0.25;
    static constexpr double kFastShrinkShare = 0.5;
    static constexpr double kLargeExcessMs = 200;
    // Shortening waits for a whole window of blocks, or for three when the least of them is
    // already more than this over: an excess that large is no doubt of the link's.
    static constexpr double kClearExcessMs = 100;
    static constexpr int kClearExcessBlocks = 3;
    // Slack beyond the steady figure that is left alone, so the two rules never take turns.
    static constexpr double kShrinkHysteresisMs = 5;
    // A stretch starts playing: the blocks handed now are the first the device plays.
    void started(std::int64_t nowMs);
    // How much longer (positive) or shorter (negative) than its soundMs the block handed
    // now while the stretch plays should be played (0 when the slack is as it should be);
    // then handed() with what was handed and by how much it was changed (the time-scale
    // step makes whole pitch periods, so about what was asked).
    double stretchMs(std::int64_t nowMs, double soundMs);
    void handed(double playedMs, double changeMs = 0);
    // The least slack of the recent blocks, lengthening included.
    double slackMs() const;
    // The slack a playing stretch is kept at: kSafetyMs plus the jitter share of the margin.
    // In a stretch that began after an underrun the margin holds the silence and the burst
    // that followed, for the start; once a window of the stretch's own blocks has come, the
    // share is no more than half of how far their slack spread. Else a steady link would keep
    // a stall's share for the many seconds the margin takes to fall, and the delay with it.
    double safetyMs() const;
    // Above this slack (kept by every block of the window) blocks are shortened: 40 ms on a
    // steady link, as a stretch starts with; more where the window's own arrivals spread
    // wider than the margin says.
    double shrinkAboveMs() const;
    static constexpr double kSafetyMs = 20;
    static constexpr double kJitterSafetyShare = 0.5;
    static constexpr double kMaxJitterSafetyMs = 25;
    static constexpr int kSlackWindow = 10;

    double jitterMs() const { return jitter_; }
    double marginMs() const { return margin_; }
    int underruns() const { return underruns_; }
    // Blocks that came after the device had played all it had but before it closed.
    int silentRuns() const { return silentRuns_; }

private:
    void underrun(double silenceMs);
    double windowSpreadMs() const;

    double jitter_ = 0;
    double margin_ = kMinMarginMs;
    double stretchMargin_ = kMinMarginMs;  // the margin the current stretch started with
    int underruns_ = 0;
    int silentRuns_ = 0;
    std::int64_t lastArrival_ = -1;
    double lastSoundMs_ = 0;
    std::int64_t firstWaiting_ = -1;  // arrival of the oldest block held while the device is closed
    std::int64_t closedAt_ = -1;
    std::int64_t playStart_ = -1;  // when the current stretch started
    double handedMs_ = 0;          // sound handed over since then
    std::array<double, kSlackWindow> slack_{};  // the recent blocks' slack, a ring
    int slackCount_ = 0;                        // blocks of the stretch seen, kept under twice the window
    bool underrunWaiting_ = false;  // the stretch waiting to start follows an underrun
    bool afterUnderrun_ = false;    // ... and the one playing did
};

}  // namespace plx
