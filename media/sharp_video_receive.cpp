#include "media/sharp_video_receive.h"

#include "platform/log_categories.h"
#include "wire/sharp_video_format.h"

namespace plx {

SharpVideoReceive::SharpVideoReceive(MediaCounters& counters, SharpReceivePorts ports)
    : counters_(counters), ports_(std::move(ports)) {}

void SharpVideoReceive::reset() {
    waitingKey_ = true;
    haveShown_ = false;
    next_ = lastShown_ = 0;
    width_ = height_ = 0;
    lastAsk_ = std::chrono::milliseconds{-100000};
    ports_.engine.PLXVp8DecoderReset();
}

void SharpVideoReceive::askKeyframe(bool now) {
    const std::chrono::milliseconds at = ports_.clock();
    if (!now && at - lastAsk_ < kAskAgain) return;
    lastAsk_ = at;
    ++asked_;
    ports_.sender.send(wire::buildKeyframeAsk(lastShown_));
}

void SharpVideoReceive::receive(std::string_view payload) {
    const auto frame = wire::parseSharpFrame(payload);
    if (!frame) {
        ++refused_;
        return;
    }
    const wire::SharpFrameHeader& h = frame->header;
    // A frame missing before this one: the ones after it refer to a picture we lack.
    if (haveShown_ && !waitingKey_ && h.frameNumber != next_ && !h.keyframe) {
        waitingKey_ = true;
        askKeyframe(true);
    }
    next_ = h.frameNumber + 1;
    if (waitingKey_ && !h.keyframe) {
        qCDebug(plxVideo, "parlix20: frame %u dropped, waiting for a keyframe", h.frameNumber);
        // The first frames of a call may still be on their way to a keyframe: ask only
        // once something was shown, or when none came for a while.
        askKeyframe(false);
        return;
    }
    if (ports_.engine.PLXVp8Decode(frame->vp8.data(), std::int32_t(frame->vp8.size()), std::int16_t(h.width),
                                   std::int16_t(h.height)) != 1) {
        ++refused_;
        waitingKey_ = true;
        askKeyframe(true);
        return;
    }
    // For measurements on one machine, whose copies share the monotonic clock.
    qCDebug(plxVideo, "parlix20: frame %u %dx%d%s shown, captured %u ms, shown %lld ms", h.frameNumber, h.width,
            h.height, h.keyframe ? " key" : "", h.captureMs, static_cast<long long>(ports_.clock().count()));
    waitingKey_ = false;
    haveShown_ = true;
    lastShown_ = h.frameNumber;
    ++shown_;
    counters_.framesReceived = static_cast<std::int32_t>(static_cast<std::uint32_t>(counters_.framesReceived) + 1u);
    ports_.indicators.setLogoVisible(false);
    if (h.width != width_ || h.height != height_) {
        width_ = h.width;
        height_ = h.height;
        if (ports_.pictureSize) ports_.pictureSize(width_, height_);
    }
}

}  // namespace plx
