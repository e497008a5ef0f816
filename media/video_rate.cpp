#include "media/video_rate.h"

#include <algorithm>

namespace plx {

namespace {
// A queue that never emptied in a window holds at least this: the link was the limit.
constexpr std::size_t kBusyQueueBytes = 1500;
constexpr double kShareOfLink = 0.75;    // of what the link drains, for video (speech, headers, TCP's own swing)
constexpr double kBackOff = 0.7;         // when the queue holds more than half its room
constexpr double kGrowth = 1.06;         // per window while the link keeps up
constexpr double kLinkCreep = 1.03;      // per window: a link that was the limit may have widened
constexpr double kStepUpMargin = 1.25;   // a better mode needs this much above its minimum
// Speech: the next message may come up to a tick late or early, and the program writes on
// ticks; a pause this long means speech stopped.
constexpr std::chrono::milliseconds kSpeechGuard{20};
constexpr std::chrono::milliseconds kSpeechQuiet{1000};
// Speech in short frames finds no gap that a frame fits: each frame then takes at most this
// long on the link, which is what a speech frame may have to wait behind one.
constexpr std::chrono::milliseconds kSpeechFrameMs{25};
}  // namespace

VideoRate::VideoRate(int ceilingKbps)
    : ceiling_(std::max(kFloorKbps, ceilingKbps)), target_(std::min(kStartKbps, ceiling_)) {
    // The first mode is the one the start rate allows, at once.
    while (mode_ < kVideoModeCount - 1 && target_ < kVideoModes[mode_].minKbps) ++mode_;
}

void VideoRate::sample(std::size_t queuedBytes, std::uint64_t bytesWritten, Ms now) {
    if (!started_) {
        started_ = true;
        windowStart_ = now;
        writtenAtStart_ = bytesWritten;
        queuedAtStart_ = leastQueued_ = lastQueued_ = queuedBytes;
        lastWritten_ = bytesWritten;
        lastSample_ = now;
        return;
    }
    leastQueued_ = std::min(leastQueued_, queuedBytes);
    // A tick through which the queue never emptied shows what the link drains at its full
    // speed (the window's measure is lower whenever the link was idle part of the time).
    if (queuedBytes > 0 && lastQueued_ > 0 && now > lastSample_) {
        const std::int64_t drained = std::int64_t(bytesWritten - lastWritten_) - (std::int64_t(queuedBytes) - std::int64_t(lastQueued_));
        if (drained > 0) {
            busyBytes_ += std::uint64_t(drained);
            busyTime_ += now - lastSample_;
        }
    }
    lastQueued_ = queuedBytes;
    lastWritten_ = bytesWritten;
    lastSample_ = now;
    if (now - windowStart_ >= kWindow) endWindow(queuedBytes, bytesWritten, now);
}

void VideoRate::endWindow(std::size_t queuedBytes, std::uint64_t bytesWritten, Ms now) {
    const double seconds = double((now - windowStart_).count()) / 1000.0;
    const double written = double(bytesWritten - writtenAtStart_);
    // What left the queue: what went in, less what it grew by.
    const double drained = std::max(0.0, written - (double(queuedBytes) - double(queuedAtStart_)));
    const int drainedKbps = int(drained * 8.0 / 1000.0 / seconds);
    const bool linkBound = leastQueued_ >= kBusyQueueBytes || keptBack_;
    if (linkBound) {
        // A window in which the link idled while frames waited for speech drained less than
        // the link carries: its busy ticks tell the truth then.
        link_ = std::max({kFloorKbps, drainedKbps, heldForSpeech_ ? busyKbps_ : 0});
        int next = std::min(target_, int(link_ * kShareOfLink));
        if (queuedBytes * 2 > queueRoom()) next = std::min(next, int(target_ * kBackOff));
        target_ = next;
    } else {
        // The link kept up: try a little more, up to what it was last seen to carry (that
        // measure creeps up only while video used nearly all of its target: a still scene
        // that needs little says nothing of the link).
        if (link_ > 0 && drainedKbps * 10 >= target_ * 9) link_ = int(link_ * kLinkCreep) + 1;
        target_ = int(target_ * kGrowth) + 1;
        if (link_ > 0) target_ = std::min(target_, std::max(int(link_ * kShareOfLink), kFloorKbps));
    }
    if (busyKbps_ > 0 && speechPeriod_ > Ms{0} && now - lastSpeech_ <= kSpeechQuiet) {
        const Ms gap = std::max(speechPeriod_ - kSpeechGuard, kSpeechFrameMs);
        target_ = std::min(target_, int(double(busyKbps_) * double(gap.count()) / 1000.0 * mode().fps));
    }
    target_ = std::clamp(target_, kFloorKbps, ceiling_);
    chooseMode(now);
    windowStart_ = now;
    writtenAtStart_ = bytesWritten;
    queuedAtStart_ = leastQueued_ = queuedBytes;
    keptBack_ = false;
    heldForSpeech_ = false;
    if (busyTime_ >= kWindow / 5) {
        const int busyKbps = int(double(busyBytes_) * 8.0 / double(busyTime_.count()));
        busyKbps_ = busyKbps_ == 0 ? busyKbps : (busyKbps_ + busyKbps) / 2;
    }
    busyBytes_ = 0;
    busyTime_ = Ms{0};
}

void VideoRate::chooseMode(Ms now) {
    // Down at once, as far as the rate says.
    int lowest = mode_;
    while (lowest < kVideoModeCount - 1 && target_ < kVideoModes[lowest].minKbps) ++lowest;
    if (lowest > mode_) {
        mode_ = lowest;
        lastStepDown_ = now;
        upSince_ = Ms{-1};
        return;
    }
    // Up one step, once the rate has allowed it for a while.
    const bool upAllowed = mode_ > 0 && target_ >= kVideoModes[mode_ - 1].minKbps * kStepUpMargin &&
                           now - lastStepDown_ >= kAfterStepDown;
    if (!upAllowed) {
        upSince_ = Ms{-1};
        return;
    }
    if (upSince_ < Ms{0}) upSince_ = now;
    if (now - upSince_ >= kStepUpHold) {
        --mode_;
        upSince_ = Ms{-1};
        // The better mode starts at its entry rate and grows from there: a link it fills then
        // shows in the queue a little at a time, not all at once behind its first keyframe.
        target_ = std::min(target_, int(kVideoModes[mode_].minKbps * kStepUpMargin));
    }
}

std::size_t VideoRate::queueRoom() const {
    const int kbps = link_ > 0 ? link_ : std::max(target_, kStartKbps);
    return std::size_t(double(kbps) * 1000.0 / 8.0 * double(kMaxQueueMs.count()) / 1000.0);
}

bool VideoRate::mayCode(std::size_t queuedBytes, Ms now, bool keyframe) {
    // A little early is fine: ticks come every 10 ms.
    const Ms interval{1000 / mode().fps - 5};
    if (now - lastCoded_ < interval) return false;
    std::size_t frameBytes = std::size_t(target_) * 1000 / 8 / std::size_t(mode().fps);
    if (keyframe) frameBytes *= kKeyframeFrames;
    // Waiting for speech is the sender's own choice, not the link's limit: not kept back.
    if (!clearOfSpeech(queuedBytes, frameBytes, now)) {
        heldForSpeech_ = true;
        return false;
    }
    // A keyframe larger than the whole room still goes once the queue is empty.
    if (queuedBytes == 0 || queuedBytes + frameBytes <= queueRoom()) return true;
    keptBack_ = true;
    return false;
}

void VideoRate::coded(Ms now) { lastCoded_ = now; }

void VideoRate::speechSent(Ms now) {
    const Ms gap = now - lastSpeech_;
    lastSpeech_ = now;
    // Two messages in one tick (a late one and its follower) say nothing of the pace.
    if (gap < Ms{10} || gap > kSpeechQuiet) return;
    speechPeriod_ = speechPeriod_ == Ms{0} ? gap : (3 * speechPeriod_ + gap) / 4;
}

bool VideoRate::clearOfSpeech(std::size_t queuedBytes, std::size_t frameBytes, Ms now) const {
    // Only where the link was seen busy: on an open link nothing waits.
    if (busyKbps_ <= 0 || speechPeriod_ <= Ms{0} || now - lastSpeech_ > kSpeechQuiet) return true;
    const double bytesPerMs = double(busyKbps_) / 8.0;
    const Ms free = speechPeriod_ - kSpeechGuard;
    // A frame longer than the whole gap between two speech messages (short speech frames,
    // or a keyframe) would hold up one whatever its time: it goes right after one.
    if (double(frameBytes) / bytesPerMs > double(free.count())) return now - lastSpeech_ < kSpeechGuard;
    const Ms dueIn = lastSpeech_ + free - now;
    return double(queuedBytes + frameBytes) / bytesPerMs <= double(dueIn.count());
}

}  // namespace plx
