// Toggle Video: the lamp, the button and the engine follow; a frame the engine cannot
// deliver turns video straight off again.
#include "media/video_send.h"
#include "media/video_toggle.h"
#include "support/fakes.h"

#include "media/fake_video_engine.h"

#include <gtest/gtest.h>

#include <string_view>

namespace plx {
namespace {

struct NullSender : DataSender {
    std::int32_t send(std::string_view) override { return 0; }
};

struct ToggleFixture : ::testing::Test {
    test::FakeVideoEngine engine;
    test::RecordingIndicators indicators;
    test::RecordingMessages messages;
    NullSender sender;
    MediaState media;
    std::vector<bool> button;
    std::vector<bool> stills;
    VideoTogglePorts ports{engine.fn, indicators, [this](bool pressed) { button.push_back(pressed); }};
    VideoSend send{media.video, media.counters, media.audio,
                   VideoSendPorts{engine.fn, sender, messages, indicators, [this] { videoOff(media.video, ports); },
                                  [this](bool still) { stills.push_back(still); }}};

    void SetUp() override { media.video.captureDevice = true; }
};

TEST_F(ToggleFixture, OnAndOffFollowTheButton) {
    engine.deliver(7);
    videoOn(media.video, send, ports);
    EXPECT_TRUE(media.video.sending);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::On);
    EXPECT_EQ(engine.grabs, 1);
    EXPECT_EQ(send.frameBytes(), PLX_FRAME_BYTES);  // the frame check ran at once
    EXPECT_TRUE(messages.information.empty());

    videoOff(media.video, ports);
    EXPECT_FALSE(media.video.sending);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Off);
    EXPECT_EQ(button, (std::vector<bool>{true, false}));
}

TEST_F(ToggleFixture, UnusableFormatTurnsVideoOffWithOneMessage) {
    engine.frameSize = 0;
    engine.deliver(7);
    videoOn(media.video, send, ports);
    EXPECT_FALSE(media.video.sending);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Off);
    EXPECT_EQ(button, (std::vector<bool>{true, false}));
    ASSERT_EQ(messages.information.size(), 1u);
    EXPECT_EQ(messages.information[0], kVideoFormatText);
    EXPECT_TRUE(media.video.formatFollowUp);
}

// Video switched on while the camera is unplugged, and again once it is back.
TEST_F(ToggleFixture, VideoOnWhileTheCameraIsGoneShowsItMissing) {
    engine.cameraGone = true;
    engine.deliver(7);
    videoOn(media.video, send, ports);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Missing);
    EXPECT_EQ(stills, std::vector<bool>{true});
    EXPECT_TRUE(media.video.sending);  // on, waiting for the camera
    EXPECT_EQ(engine.getFrames, 0);
    EXPECT_TRUE(messages.information.empty());  // not the wrong-format message

    videoOff(media.video, ports);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Off);
    // Off, nothing asks the engine: the camera's return waits for video on.
    const int grabs = engine.grabs;
    send.grabStep();
    EXPECT_EQ(engine.grabs, grabs);

    engine.cameraGone = false;
    videoOn(media.video, send, ports);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::On);
    EXPECT_EQ(stills, (std::vector<bool>{true, false}));
    EXPECT_FALSE(media.video.cameraMissing);
    EXPECT_EQ(send.frameBytes(), PLX_FRAME_BYTES);
}

}  // namespace
}  // namespace plx
