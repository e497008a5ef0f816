// Receiving the larger picture: "VP8" payload (data link's extension sink) -> strict parse
// (wire/sharp_video_format.h) -> the engine decodes and draws it (PLXVp8Decode). A frame
// that cannot be shown, or a gap in the frame numbers, stops drawing until the next
// keyframe, which is asked for with "VKR" (again after kAskAgain while none comes).
#pragma once

#include "core/engine_binding.h"
#include "core/ports.h"
#include "media/media_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace plx {

struct SharpReceivePorts {
    const EngineFunctions& engine;
    DataSender& sender;
    CallIndicators& indicators;  // the logo goes once a picture shows
    // The size of the picture shown changed (the window makes room for it).
    std::function<void(int width, int height)> pictureSize;
    std::function<std::chrono::milliseconds()> clock;  // monotonic
};

class SharpVideoReceive {
public:
    static constexpr std::chrono::milliseconds kAskAgain{1000};

    SharpVideoReceive(MediaCounters& counters, SharpReceivePorts ports);

    void receive(std::string_view payload);
    // A new call: forget the stream (and the decoder's).
    void reset();

    std::uint32_t shown() const { return shown_; }
    std::uint32_t refused() const { return refused_; }
    std::uint32_t asked() const { return asked_; }

private:
    void askKeyframe(bool now);

    MediaCounters& counters_;
    SharpReceivePorts ports_;
    bool waitingKey_ = true;
    bool haveShown_ = false;
    std::uint32_t next_ = 0, lastShown_ = 0;
    int width_ = 0, height_ = 0;
    std::chrono::milliseconds lastAsk_{-100000};
    std::uint32_t shown_ = 0, refused_ = 0, asked_ = 0;
};

}  // namespace plx
