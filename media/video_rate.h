// Rate control of the larger picture: follows what the call's TCP connection drains.
//   every tick: queued bytes (socket and system send queue) and bytes written so far ->
//   a drain estimate per window -> target bitrate -> frame rate -> picture size;
//   before each frame: room in the queue for at most kMaxQueueMs of video.
// Lowering goes rate first, then frame rate, then size; raising the other way round, and
// only while the link keeps up.
#pragma once

#include "wire/sharp_video_format.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace plx {

struct VideoMode {
    wire::SharpSize size;
    int fps;
    int minKbps;  // below this the next mode down looks better
    bool operator==(const VideoMode&) const = default;
};

// From the best mode down.
inline constexpr VideoMode kVideoModes[] = {
    {wire::kSharpLarge, 30, 600},
    {wire::kSharpLarge, 15, 280},
    {wire::kSharpSmall, 15, 100},
    {wire::kSharpSmall, 10, 0},
};
inline constexpr int kVideoModeCount = int(sizeof kVideoModes / sizeof kVideoModes[0]);

class VideoRate {
public:
    using Ms = std::chrono::milliseconds;
    static constexpr Ms kWindow{250};        // one drain measurement
    static constexpr Ms kMaxQueueMs{100};    // of video the queue may hold
    static constexpr int kFloorKbps = 60;
    // Before anything was measured: the small picture, whose first keyframe is small too; the
    // larger one follows within seconds on a link that carries it.
    static constexpr int kStartKbps = 250;
    static constexpr int kKeyframeFrames = 4;  // a keyframe is at most this many frames' worth
    // A better mode (its first frame is a keyframe) only after the rate allowed it this long
    // without a break, and never this soon after a step down: a link at the edge between
    // two modes would otherwise pay a keyframe every few seconds.
    static constexpr Ms kStepUpHold{4000};
    static constexpr Ms kAfterStepDown{10000};

    explicit VideoRate(int ceilingKbps);

    // Every tick: what waits in the connection now and every byte written to it so far.
    void sample(std::size_t queuedBytes, std::uint64_t bytesWritten, Ms now);
    // Whether a frame may be coded now: its interval has passed and the queue has room
    // for it (a keyframe counts as several frames). A frame the caller then sends is
    // reported through coded(). A frame kept back for room marks the link as the limit.
    bool mayCode(std::size_t queuedBytes, Ms now, bool keyframe = false);
    void coded(Ms now);
    // A speech message went to the connection. While speech flows at a steady pace a frame
    // goes only if the link will have carried it before the next speech message is due, so
    // speech finds the queue empty instead of waiting behind pictures (whose wait would
    // change from message to message, and the peer's playback would have to allow for it).
    void speechSent(Ms now);

    int targetKbps() const { return target_; }
    const VideoMode& mode() const { return kVideoModes[mode_]; }
    // What the link was last seen to carry when it was the limit, 0 before that.
    int linkKbps() const { return link_; }
    int ceilingKbps() const { return ceiling_; }
    // The link's speed from its busy ticks (0 before any) and the speech messages' pace
    // (0 before two came): what the way of speech is kept clear with.
    int busyKbps() const { return busyKbps_; }
    Ms speechPeriod() const { return speechPeriod_; }

private:
    void endWindow(std::size_t queuedBytes, std::uint64_t bytesWritten, Ms now);
    void chooseMode(Ms now);
    // Bytes of video the queue may hold at the rate the link drains.
    std::size_t queueRoom() const;
    // Whether a frame of frameBytes behind queuedBytes leaves the link free for the next
    // speech message (see speechSent).
    bool clearOfSpeech(std::size_t queuedBytes, std::size_t frameBytes, Ms now) const;

    int ceiling_;
    int target_;
    int link_ = 0;
    int mode_ = 0;
    bool started_ = false;
    Ms windowStart_{0};
    std::uint64_t writtenAtStart_ = 0;
    std::size_t queuedAtStart_ = 0;
    std::size_t leastQueued_ = 0;  // the window's smallest queue: 0 means the link kept up
    Ms lastCoded_{-100000};
    bool keptBack_ = false;  // in this window a frame waited for room in the queue
    bool heldForSpeech_ = false;  // ... or for the next speech message
    // The link's speed from the ticks it was busy throughout (see sample), 0 before any.
    int busyKbps_ = 0;
    std::uint64_t busyBytes_ = 0;
    Ms busyTime_{0};
    std::size_t lastQueued_ = 0;
    std::uint64_t lastWritten_ = 0;
    Ms lastSample_{0};
    Ms upSince_{-1};          // since when a better mode has been allowed; -1: it is not
    Ms lastStepDown_{-100000};
    Ms lastSpeech_{-100000};
    Ms speechPeriod_{0};  // the usual gap between speech messages; 0 before two came
};

}  // namespace plx
