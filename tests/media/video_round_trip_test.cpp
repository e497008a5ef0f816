// Video sending with the real engine and its test pattern, into a second copy of the
// engine that stands for the peer: the peer shows exactly what the sender takes it to show.
#include "engine/engine_test_support.h"
#include "media/video_send.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace plx {
namespace {

using namespace std::chrono_literals;

struct PatternSource {
    PatternSource() { setenv("PLXENG_SOURCE", "pattern", 1); }
    ~PatternSource() { unsetenv("PLXENG_SOURCE"); }
};

// Hands each message to the peer's engine as its data receiver would, without "<E>".
struct PeerLink : DataSender {
    const EngineFunctions& peer;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(PLX_WORK_AREA);
    std::vector<std::int16_t> kinds;
    std::string codes;
    explicit PeerLink(const EngineFunctions& f) : peer(f) {}
    std::int32_t send(std::string_view message) override {
        const std::string_view body = message.substr(0, message.size() - 3);
        std::int16_t kind = -1;
        peer.PLXProcessData(body.data(), std::int32_t(body.size()), work.data(), PLX_WORK_AREA, &kind);
        kinds.push_back(kind);
        codes += std::string(message.substr(0, 3)) + " ";
        return std::int32_t(message.size());
    }
};

bool isGrey(const std::vector<std::uint8_t>& rgb) {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) return false;
    return !rgb.empty();
}

// In colour and in black and white: grey frames travel in the same messages, and the peer
// draws them as it draws any frame.
TEST(VideoRoundTrip, ThePeerShowsEachSentFrameAsTheSenderExpects) {
    for (const bool blackAndWhite : {false, true}) {
        SCOPED_TRACE(blackAndWhite ? "black and white" : "colour");
        PatternSource pattern;
        test::PrivateEngine sending, receiving;
        ASSERT_TRUE(sending.ok()) << sending.why();
        ASSERT_TRUE(receiving.ok()) << receiving.why();
        const EngineFunctions& s = sending.fn();
        const EngineFunctions& r = receiving.fn();

        s.PLXInitialize(1);
        VideoState video;
        video.captureWindow = s.PLXCreateCaptureWindow(nullptr);
        ASSERT_NE(s.PLXDriverConnect(video.captureWindow, 0), 0);
        ASSERT_EQ(s.PLXInitCapture(1, video.captureWindow), 0);
        s.PLXSetCapStatus(1);
        s.PLXVideoQuality(blackAndWhite ? PLX_QUALITY_BLACK_WHITE : PLX_QUALITY_COLOR);
        video.captureDevice = video.sending = true;

        r.PLXInitialize(1);
        test::RecordingSurface picture;
        const intptr_t drawing = r.PLXDrawDibOpen();
        r.PLXDrawDibBegin(drawing, picture.get(), 160, 120, 160, 120, 24);
        r.PLXDrawDibRealize(drawing, picture.get());

        PeerLink link(r);
        test::RecordingMessages messages;
        test::RecordingIndicators indicators;
        MediaCounters counters;
        AudioStreamState audio;
        VideoSend send(video, counters, audio, VideoSendPorts{s, link, messages, indicators, {}, {}});

        constexpr int kFrames = 6;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (counters.framesSent < kFrames && std::chrono::steady_clock::now() < deadline) {
            send.grabStep();
            const int before = counters.framesSent;
            send.sendStep();
            if (counters.framesSent != before) {
                ASSERT_EQ(link.kinds.back(), PLX_KIND_VIDEO) << link.codes;
                ASSERT_EQ(picture.rgb, std::vector<std::uint8_t>(send.reference().begin(), send.reference().end()))
                    << "frame " << counters.framesSent << " of " << link.codes;
                EXPECT_EQ(isGrey(picture.rgb), blackAndWhite) << "frame " << counters.framesSent;
            }
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(counters.framesSent, kFrames) << "the pattern delivered too few frames";
        EXPECT_TRUE(messages.information.empty());
        EXPECT_EQ(link.codes.substr(0, 4), "KEN ");
        EXPECT_NE(link.codes.find("DEN"), std::string::npos) << link.codes;

        // The engine's file is shared by the tests of this run: leave it in colour.
        s.PLXVideoQuality(PLX_QUALITY_COLOR);
        s.PLXCloseCapture(video.captureWindow);
        s.PLXTerminate();
        r.PLXDrawDibClose(drawing);
        r.PLXTerminate();
    }
}

}  // namespace
}  // namespace plx
