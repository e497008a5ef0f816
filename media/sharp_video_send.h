// Sending the larger picture to a peer that agreed it:
//   tick -> engine's newest larger picture (PLXLargeFrame) -> rate control (video_rate.h,
//   from the link's queue) -> size of the mode (halved here when the mode is smaller) ->
//   VP8 coder (PLXVp8Encode) -> "VP8" message -> data sender.
// A frame the sender refuses is lost to the peer, so the next one is a keyframe; a
// keyframe the peer asks for ("VKR", sharp_video_receive.h) comes at most every kKeyAskGap.
#pragma once

#include "core/engine_binding.h"
#include "core/ports.h"
#include "media/media_state.h"
#include "media/video_rate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plx {

struct SharpSendPorts {
    const EngineFunctions& engine;
    DataSender& sender;
    const LinkQueue& link;
    std::function<std::chrono::milliseconds()> clock;  // monotonic
};

class SharpVideoSend {
public:
    static constexpr std::chrono::milliseconds kKeyAskGap{500};

    SharpVideoSend(VideoState& video, MediaCounters& counters, const AudioStreamState& audio, SharpSendPorts ports);
    ~SharpVideoSend();

    // A call that agreed the larger picture came up (the rate's ceiling from the settings),
    // or went down.
    void start(int ceilingKbps);
    void stop();
    bool running() const { return running_; }
    // Every tick while the call is up.
    void step();
    // The peer asked for a keyframe.
    void keyframeAsked();

    const VideoRate& rate() const { return rate_; }
    std::uint32_t framesSent() const { return frameNumber_; }

private:
    bool ensureEncoder(const wire::SharpSize& size);
    void closeEncoder();

    VideoState& video_;
    MediaCounters& counters_;
    const AudioStreamState& audio_;
    SharpSendPorts ports_;
    VideoRate rate_{1000};
    bool running_ = false;
    std::intptr_t encoder_ = 0;
    wire::SharpSize encoderSize_{0, 0};
    int encoderKbps_ = 0, encoderFps_ = 0;
    bool keyNext_ = true;
    int keyframeDrops_ = 0;  // keyframes in a row the coder made too large to send
    std::chrono::milliseconds lastAskedKey_{-100000};
    std::uint32_t frameNumber_ = 0;
    std::uint64_t speechSeen_ = 0;  // the link's count of speech messages at the last step
    std::chrono::milliseconds lastRateLog_{-100000};
    std::vector<std::uint8_t> picture_, halved_, coded_;
    std::string message_;
};

// Halves an RGB24 picture in each direction (2 x 2 means); width and height even.
void halvePicture(const std::uint8_t* rgb, int width, int height, std::uint8_t* out);

}  // namespace plx
