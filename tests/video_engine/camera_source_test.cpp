// The V4L2 camera source against a fake camera behind the device calls.
#include "video_engine/capture_source.h"
#include "video_engine/frame_codec.h"
#include "video_engine/v4l2_ops.h"
#include "video_engine/fake_camera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace plx::engine {
namespace {

using namespace std::chrono_literals;

using test::FakeCamera;

bool uniform(const std::vector<uint8_t>& frame, uint8_t value) {
    return std::all_of(frame.begin(), frame.end(), [value](uint8_t b) { return b == value; });
}

TEST(CameraSource, DeliversScaledPicturesAndGivesEverythingBack) {
    FakeCamera camera;
    camera.width = 640;
    camera.height = 360;
    camera.padding = 64;
    {
        auto source = openCamera("/dev/video0", camera);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->name(), "Fake Cam");
        ASSERT_EQ(source->start(), 0);
        EXPECT_TRUE(source->formatUsable());
        EXPECT_TRUE(camera.streaming);
        std::vector<uint8_t> frame(kFrameBytes);
        ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
        EXPECT_TRUE(uniform(frame, 10));
        ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
        EXPECT_TRUE(uniform(frame, 11));
        EXPECT_EQ(camera.queued.size(), camera.buffers.size());  // each buffer went back

        source->stop();
        EXPECT_FALSE(camera.streaming);
        EXPECT_EQ(camera.unmaps, camera.maps);
        EXPECT_EQ(source->nextFrame(frame.data(), 10ms), NextFrame::Nothing);
        ASSERT_EQ(source->start(), 0);  // and it starts again
        EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    }
    EXPECT_EQ(camera.unmaps, camera.maps);
    EXPECT_EQ(camera.closes, camera.opens);
}

struct Refusal {
    const char* what;
    std::function<void(FakeCamera&)> setUp;
};

TEST(CameraSource, DevicesThatAreNoCamerasAreNotConnected) {
    const Refusal cases[] = {
        {"no such file", [](FakeCamera& c) { c.openError = ENOENT; }},
        {"no permission", [](FakeCamera& c) { c.openError = EACCES; }},
        {"not a video device", [](FakeCamera& c) { c.queryCapError = ENOTTY; }},
        {"no capture", [](FakeCamera& c) { c.captureDevice = false; }},
    };
    for (const Refusal& r : cases) {
        FakeCamera camera;
        r.setUp(camera);
        EXPECT_FALSE(openCamera("/dev/video0", camera)) << r.what;
        EXPECT_EQ(camera.closes, camera.opens) << r.what;
    }
}

TEST(CameraSource, ACameraHeldByAnotherProgramIsConnectedButCannotStart) {
    const Refusal cases[] = {
        {"busy at open", [](FakeCamera& c) { c.openError = EBUSY; }},
        {"busy at format", [](FakeCamera& c) { c.setFormatError = EBUSY; }},
        {"busy at buffers", [](FakeCamera& c) { c.requestError = EBUSY; }},
        {"busy at stream on", [](FakeCamera& c) { c.streamOnError = EBUSY; }},
    };
    for (const Refusal& r : cases) {
        FakeCamera camera;
        r.setUp(camera);
        auto source = openCamera("/dev/video3", camera);
        ASSERT_TRUE(source) << r.what;
        EXPECT_EQ(source->start(), EBUSY) << r.what;
        EXPECT_FALSE(camera.streaming) << r.what;
        EXPECT_EQ(camera.unmaps, camera.maps) << r.what;
        EXPECT_TRUE(camera.buffers.empty()) << r.what;
    }
}

TEST(CameraSource, APictureFormatWithoutRgbIsReportedAsUnusable) {
    FakeCamera camera;
    camera.pixelFormat = V4L2_PIX_FMT_YUYV;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->start(), 0);
    EXPECT_FALSE(source->formatUsable());
    EXPECT_FALSE(camera.streaming);
}

TEST(CameraSource, AShortBufferIsDroppedAndGivenBack) {
    FakeCamera camera;
    camera.shortBy = 1;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    std::vector<uint8_t> frame(kFrameBytes, 0x33);
    EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Nothing);
    EXPECT_TRUE(uniform(frame, 0x33));
    EXPECT_EQ(camera.queued.size(), camera.buffers.size());
}

}  // namespace
}  // namespace plx::engine
