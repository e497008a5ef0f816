// The camera unplugged and plugged in again during a call: the program's video sending and
// Self View against the engine's own context, capturing from the fake V4L2 camera.
#include "core/qt_surface.h"
#include "media/frm_self.h"
#include "media/video_send.h"
#include "support/fakes.h"
#include "video_engine/engine_context.h"
#include "video_engine/fake_camera.h"
#include "video_engine/frame_codec.h"

#include "media/fake_video_engine.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace plx {
namespace {

using namespace std::chrono_literals;

// The binding's table with the capture and coding functions reaching one EngineContext,
// as the library's exports do.
struct ContextEngine {
    EngineFunctions fn = EngineBinding().fn();

    explicit ContextEngine(engine::EngineContext& context) {
        current() = &context;
        fn.PLXGrabFrameNoStop = [](intptr_t capWnd) { return current()->grabFrame(capWnd); };
        fn.PLXGetFrameNum = []() { return current()->frameNumber(); };
        fn.PLXGetFrame = [](int16_t, uint8_t* frame, int32_t size) { return current()->getFrame(frame, size); };
        fn.PLXDeltaFrame = [](const uint8_t* reference, const uint8_t* frame, int32_t count, int16_t threshold,
                              uint8_t* difference) {
            engine::deltaFrame(reference, frame, std::size_t(count), threshold, difference);
            return count;
        };
        fn.PLXEncodeDeltaFrame = [](int32_t, const uint8_t* difference, int32_t* size, uint8_t* output) {
            *size = int32_t(engine::encodeDeltaFrame({difference, engine::kFrameBytes}, output));
            return *size;
        };
        fn.PLXApplyDelta = [](const uint8_t* reference, const uint8_t* difference, int32_t count, uint8_t* result) {
            engine::applyDelta(reference, difference, std::size_t(count), result);
            return count;
        };
        fn.PLXEncodeFullFrame = [](int32_t, const uint8_t* frame, int32_t* size, uint8_t* output) {
            *size = int32_t(engine::encodeFullFrame({frame, engine::kFrameBytes}, output));
            return *size;
        };
    }
    ~ContextEngine() { current() = nullptr; }

    static engine::EngineContext*& current() {
        static engine::EngineContext* context = nullptr;
        return context;
    }
};

struct CameraLoss : ::testing::Test {
    QTemporaryDir dir;
    test::FakeCamera* camera = nullptr;
    std::unique_ptr<engine::EngineContext> context;
    std::unique_ptr<ContextEngine> engine;
    FrmSelf self;
    test::RecordingSender sender;
    test::RecordingMessages messages;
    test::RecordingIndicators indicators;
    VideoState video;
    MediaCounters counters;
    AudioStreamState audio;
    int videoOffs = 0;
    std::unique_ptr<VideoSend> send;

    void SetUp() override {
        auto fake = std::make_unique<test::FakeCamera>();
        fake->paths = {"/dev/video0"};
        camera = fake.get();
        engine::EngineOptions options;
        options.ops = std::move(fake);
        options.settingsPath = (dir.path() + "/plxeng.ini").toStdString();
        options.retryEvery = 0ms;
        context = std::make_unique<engine::EngineContext>(std::move(options));
        engine = std::make_unique<ContextEngine>(*context);
        // The capture start as the Self View window's load does it.
        video.captureWindow = context->createCaptureWindow(self.captureSurface());
        ASSERT_NE(context->driverConnect(video.captureWindow, 0), 0);
        ASSERT_EQ(context->initCapture(video.captureWindow), 0);
        context->setCapStatus(true);
        video.captureDevice = video.sending = true;
        indicators.cam = CallIndicators::CamLamp::On;
        send = std::make_unique<VideoSend>(
            video, counters, audio,
            VideoSendPorts{engine->fn, sender, messages, indicators, [this] { ++videoOffs; },
                           [this](bool still) { self.showStill(still); }});
        self.show();
    }
    void TearDown() override {
        send.reset();
        context->closeCapture(video.captureWindow);
    }

    // The video steps of 10 ms ticks (the send step only with a call up), until `done` or
    // ten seconds.
    bool ticksUntil(const std::function<bool()>& done, bool inCall = true) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            send->grabStep();
            if (inCall) send->sendStep();
            QCoreApplication::processEvents();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(CameraLoss, UnpluggedTheLampShowsMissingNoVideoGoesOutAndPluggedBackItFlowsAgain) {
    ASSERT_TRUE(ticksUntil([&] { return sender.sent.size() >= 3; }));
    EXPECT_FALSE(self.stillShown());
    EXPECT_FALSE(self.captureArea()->image().isNull());  // the engine draws the Self View

    camera->unplug("/dev/video0");
    ASSERT_TRUE(ticksUntil([&] { return indicators.cam == CallIndicators::CamLamp::Missing; }));
    EXPECT_TRUE(self.stillShown());
    EXPECT_TRUE(self.imgNoCamera()->isVisible());
    EXPECT_FALSE(self.captureArea()->isVisible());
    const std::size_t sentAtLoss = sender.sent.size();
    const int32_t framesAtLoss = counters.framesSent;
    int ticks = 0;
    ticksUntil([&] { return ++ticks == 60; });
    EXPECT_EQ(sender.sent.size(), sentAtLoss);
    EXPECT_EQ(counters.framesSent, framesAtLoss);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Missing);
    EXPECT_TRUE(self.stillShown());
    // Gone is not a wrong format: no message, video stays on.
    EXPECT_TRUE(messages.information.empty());
    EXPECT_EQ(videoOffs, 0);
    EXPECT_TRUE(video.sending);
    EXPECT_EQ(camera->closes, camera->opens);  // the engine let go of the dead handle

    const QImage atLoss = self.captureArea()->image();
    camera->plugIn("/dev/video0");
    ASSERT_TRUE(ticksUntil([&] {
        return indicators.cam == CallIndicators::CamLamp::On && sender.sent.size() >= sentAtLoss + 3;
    }));
    EXPECT_FALSE(self.stillShown());
    EXPECT_TRUE(self.captureArea()->isVisible());
    EXPECT_NE(self.captureArea()->image(), atLoss);  // the camera's picture again
    EXPECT_TRUE(messages.information.empty());
    for (const std::string& m : sender.sent) {
        ASSERT_GE(m.size(), 11u);
        EXPECT_TRUE(std::set<std::string>({"VID", "KEN", "DEN"}).count(m.substr(0, 3))) << m.substr(0, 8);
        EXPECT_EQ(std::stoul(m.substr(3, 5)), m.size() - 11) << m.substr(0, 8);
        EXPECT_EQ(m.substr(m.size() - 3), "<E>");
    }
}

// Between calls the grabs go on and nothing is fetched, so the engine's frame number runs
// ahead of the last one fetched. The Options dialog's format check while the camera is gone
// must not take the engine's empty answer for a wrong format.
TEST_F(CameraLoss, BetweenCallsTheFormatCheckOfAMissingCameraFindsNoFault) {
    const int32_t start = context->frameNumber();
    ASSERT_TRUE(ticksUntil([&] { return context->frameNumber() != start; }, false));
    camera->unplug("/dev/video0");
    ASSERT_TRUE(ticksUntil([&] { return indicators.cam == CallIndicators::CamLamp::Missing; }, false));
    ASSERT_NE(context->frameNumber(), video.lastFrameNumber);
    EXPECT_EQ(send->frameCheck(), 0);
    EXPECT_TRUE(messages.information.empty());
    EXPECT_FALSE(video.formatFollowUp);
    EXPECT_EQ(videoOffs, 0);
    EXPECT_TRUE(video.sending);

    camera->plugIn("/dev/video0");
    ASSERT_TRUE(ticksUntil([&] { return indicators.cam == CallIndicators::CamLamp::On; }, false));
    EXPECT_EQ(send->frameCheck(), PLX_FRAME_BYTES);
    EXPECT_TRUE(messages.information.empty());
}

}  // namespace
}  // namespace plx
