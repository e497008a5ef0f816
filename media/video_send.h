// Video sending: grabbing camera frames, and sending each new one to the peer whole or as
// its difference from the frame the peer already shows.
#pragma once

#include "core/ports.h"
#include "core/engine_binding.h"
#include "media/media_state.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace plx {

inline constexpr std::int32_t kVideoFrameBytes = PLX_FRAME_BYTES;
inline constexpr std::int16_t kNormalThreshold = 3;
inline constexpr std::int16_t kLowThreshold = 2;
inline constexpr std::int32_t kLowThresholdEvery = 10;  // every tenth difference frame

inline constexpr const char* kVideoFormatText =
    "The video format is not correct.  Set your Video size to 160x120.  Parlix supports the "
    "following formats: 4 bit (16 greys), 6 bit (64 greys), 8 bit (256 greys), 16 bit "
    "(Thousands of Colors, RGBH) and 24 bit (Millions of Colors, RGBT)";

struct VideoSendPorts {
    const EngineFunctions& engine;
    DataSender& sender;
    Messages& messages;
    CallIndicators& indicators;  // the camera lamp
    // Video off as button 7 released would do it, and shows the button released.
    std::function<void()> videoOff;
    // The Self View shows its still picture (true) instead of the camera, or the camera again.
    std::function<void(bool still)> selfViewStill;
};

class VideoSend {
public:
    using Frame = std::array<std::uint8_t, kVideoFrameBytes>;

    VideoSend(VideoState& video, MediaCounters& counters, const AudioStreamState& audio, VideoSendPorts ports);

    // Every tick: ask the engine for a new frame unless compressed speech waits to go out.
    // While the camera is gone the grabs go on, so its return is noticed.
    void grabStep();
    // What a grab answered: the camera lamp (on or missing) and the Self View show a camera
    // gone missing or back. `always` shows it even when nothing changed (video switched on).
    void grabAnswered(std::int32_t answer, bool always = false);
    // Last step of a tick while the data connection is open: fetch a new frame and send it.
    void sendStep();
    // Fetches the latest frame if its number moved; returns its byte count, 0 for none
    // (also while the camera is gone). A frame the engine cannot deliver switches video
    // off and tells the user.
    std::int32_t frameCheck();

    std::int32_t frameBytes() const { return frameBytes_; }
    // The frame the peer is known to show.
    const Frame& reference() const { return reference_; }

private:
    void encodeAndSend(std::int32_t n);
    // Sets message_ to code, five-digit length, the bytes as text and the terminator.
    void buildMessage(std::string_view code, const std::uint8_t* payload, std::int32_t size);
    bool encodedSizeFits(std::int32_t size) const { return size > 0 && size <= kVideoFrameBytes; }

    VideoState& video_;
    MediaCounters& counters_;
    const AudioStreamState& audio_;
    VideoSendPorts ports_;
    std::int32_t frameBytes_ = 0;
    // Not locals: a tick allocates nothing and the stack stays small. Zeroed by calloc, whose
    // fresh pages cost no memory until a call sends video.
    struct Frames {
        Frame frame, reference, result, difference, encoded;
    };
    static Frames* allocateFrames();
    struct FreeFrames {
        void operator()(Frames* f) const { std::free(f); }
    };
    std::unique_ptr<Frames, FreeFrames> frames_;
    Frame& frame_;
    Frame& reference_;
    Frame& result_;
    Frame& difference_;
    Frame& encoded_;
    std::string message_;
};

}  // namespace plx
