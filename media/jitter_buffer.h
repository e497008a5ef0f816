// The receiver's jitter buffer for wideband frames of 20 ms. Frames are held in sequence
// order and decoded as the playback device asks for sound; the delay they wait is steered
// toward a target taken from the arrival delays of the last seconds (their 97th
// percentile above the quickest arrival, plus a frame and the device's pull-ahead), by
// playing frames shorter or longer through a time-scale step that keeps the pitch: shrink while more waits than the target (slack after a stall or a burst
// comes back), stretch while less does. A frame still missing when it is due is rebuilt
// from the next frame's redundancy, or concealed by the decoder; when it comes after all
// it is only counted, and its delay raises the target. When nothing at all is held the
// frame is only late: the decoder stands in for a while and the frame plays when it comes.
// Times are milliseconds of a monotonic clock, passed in, so tests drive it with a clock
// of their own.
//   DataLink's "OPU" sink (app/application.cpp) -> push -> held frames -> pull (at the
//   device's demand) -> decode / recover / conceal -> fit to length -> playback
#pragma once

#include "media/wideband_codec.h"
#include "wire/wideband_frame.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace plx {

class JitterBuffer {
public:
    // Plays `block` (at kWidebandRate) longer (wanted > 0) or shorter by about `wanted`
    // samples, by no more than `limit` or one pitch period when that is more, keeping its
    // pitch; the result's length shows what was made.
    using Fit = std::function<std::vector<std::int16_t>(std::span<const std::int16_t> block, int wanted, int limit)>;

    // On a steady link the frame being pulled is all that is held: the next one comes
    // before its turn. (The next frame's redundancy then rebuilds a lost frame only once
    // jitter has made the buffer hold more.)
    static constexpr double kMinTargetMs = kWidebandFrameMs;
    static constexpr double kMaxTargetMs = 1000;
    // The target follows the arrival delays of the last 100 frames: two seconds of speech,
    // however long the pauses between.
    static constexpr std::size_t kWindowFrames = 100;
    static constexpr double kPercentile = 0.97;
    // Most a frame is lengthened, or shortened while the excess is small: a quarter of it
    // (5 ms); beyond kFastShrinkMs of excess a frame may lose half.
    static constexpr int kMaxFitSamples = kWidebandFrameSamples / 4;
    static constexpr int kMaxFastShrinkSamples = kWidebandFrameSamples / 2;
    static constexpr double kFastShrinkMs = 100;
    // Frames fitted together at most when shrinking (a pull's sound is then up to 60 ms).
    static constexpr int kFitFrames = 3;
    // Nothing held when a frame is due: over a stream socket the frame is late, not lost,
    // so the decoder stands in without passing it by (the delay grows by the stand-in, and
    // is shrunk away once the frames are here). The stand-in plays as made for
    // kFullStandInFrames, fades out over kFadeStandInFrames, and then the stream pauses:
    // the device runs dry. Whether the talker went silent is told by the next frame's
    // timestamp: one that runs on from what played resumes the spurt, one after a gap
    // starts a new stream.
    static constexpr int kFullStandInFrames = 5;
    static constexpr int kFadeStandInFrames = 5;
    static constexpr int kMaxStandInFrames = kFullStandInFrames + kFadeStandInFrames;
    // Frames held at most; a frame further ahead than this starts the stream again.
    static constexpr int kMaxHeldFrames = 100;

    // pullAheadMs: how long before it is due the device asks for sound at the most; the
    // target holds that much more, since it leaves the buffer early.
    explicit JitterBuffer(Fit fit, double pullAheadMs = 0);

    void push(const wire::WidebandFrame& frame, std::int64_t nowMs);
    // The next sound to play, 20 ms of it, or more or less while the delay is steered (up
    // to kFitFrames frames at once when shrinking); empty while nothing is to play (the
    // start of a stream waits until its first frame, had it come as quickly as the
    // quickest, would have waited the target, or the talker has gone silent).
    std::span<const std::int16_t> pull(std::int64_t nowMs);
    // A new call: everything held and learned goes.
    void reset();

    bool playing() const { return playing_; }
    double targetMs() const { return target_; }
    // How long a frame waits in the buffer, smoothed over the last pulls: its share of the
    // mouth-to-ear delay.
    double delayMs() const { return playing_ ? level_ + meanLateness_ : 0; }

    struct Counters {
        int concealed = 0;   // frames the decoder made up (stand-ins included)
        int recovered = 0;   // frames rebuilt from the next frame's redundancy
        int late = 0;        // frames that came after their turn (dropped)
        int duplicates = 0;
        int refused = 0;     // packets the decoder would not take
        int shrunk = 0, stretched = 0;
        int streams = 0;     // streams started (talk spurts)
    };
    const Counters& counters() const { return counters_; }

private:
    struct Held {
        std::vector<std::uint8_t> packet;
        double timestampMs = 0;
    };
    std::int64_t unwrap(std::uint16_t sequence);
    std::int64_t unwrapTimestamp(std::uint32_t timestamp);
    void noteArrival(std::int64_t nowMs, double timestampMs);
    void updateTarget();
    // The sound of the frames here: a frame still on its way (a gap before a later one) is
    // not held, or a link that reorders would seem to hold more than it does.
    double heldMs() const;
    // A frame that came as late as most do waits the target when this much sound is held
    // at a pull: a frame that came early waits less, so the held sound is less than the
    // delay by the mean lateness, and by the pull-ahead that the device holds instead.
    double levelGoal() const;
    bool startDue(std::int64_t nowMs) const;
    // Decodes, rebuilds or conceals the frame due; false when the stream has ended.
    bool takeNext(std::span<std::int16_t, kWidebandFrameSamples> frame);
    // One frame of stand-in for a frame not here yet, faded as it gets long; false once
    // the stand-in has run its course.
    bool standIn(std::span<std::int16_t, kWidebandFrameSamples> frame);
    // Whether a held frame's timestamp lies beyond where the sound played runs on to: the
    // talker paused before it.
    bool startsSpurt(std::int64_t sequence, const Held& held) const;
    // Samples a block of blockSamples should gain (positive) or lose on the way to the target.
    int wantedChange(int blockSamples) const;

    Fit fit_;
    double pullAhead_;
    WidebandDecoder decoder_;
    std::map<std::int64_t, Held> held_;  // by unwrapped sequence number
    bool haveSequence_ = false;
    std::int64_t lastSequence_ = 0;     // unwrapped, the highest seen
    std::uint16_t lastWire_ = 0;
    bool haveTimestamp_ = false;
    std::int64_t lastTimestamp_ = 0;    // unwrapped samples
    std::uint32_t lastWireTimestamp_ = 0;
    std::int64_t next_ = 0;             // the frame due next
    bool playing_ = false;
    bool playedAny_ = false;            // next_ follows what played: earlier frames are late
    int standInRow_ = 0;                // stand-in frames played since the last frame here
    bool havePlayedTimestamp_ = false;
    std::int64_t playedSequence_ = 0;   // the last frame decoded, and its timestamp
    double playedTimestampMs_ = 0;
    std::deque<double> transits_;  // arrival minus timestamp, ms, of the recent frames
    double target_;
    double quickest_ = 0;      // the least transit (arrival minus timestamp) of the recent frames, ms
    double meanLateness_ = 0;  // mean arrival delay above the quickest, ms
    double level_ = 0;
    std::vector<std::int16_t> out_;
    Counters counters_;
};

}  // namespace plx
