// The larger picture beside the 160 x 120 frames: cameras and the test pattern give it only
// while it is wanted, at 640 x 480 or 320 x 240 by what the camera can, and the frame store
// hands each one over once.
#include "video_engine/capture_source.h"
#include "video_engine/fake_camera.h"
#include "video_engine/frame_codec.h"
#include "video_engine/frame_store.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plx::engine {
namespace {

using namespace std::chrono_literals;
using test::FakeCamera;

struct CameraCase {
    uint32_t width, height;
    int largeWidth, largeHeight;
};

class LargeFromCamera : public ::testing::TestWithParam<CameraCase> {};

TEST_P(LargeFromCamera, OnlyWhileWantedAndAtTheSizeTheCameraAllows) {
    const CameraCase c = GetParam();
    FakeCamera camera;
    camera.width = c.width;
    camera.height = c.height;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    std::vector<uint8_t> frame(kFrameBytes), large;
    int w = 0, h = 0;
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    EXPECT_FALSE(source->largePicture(large, w, h)) << "not wanted: not made";

    source->setWantLarge(true);
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    ASSERT_TRUE(source->largePicture(large, w, h));
    EXPECT_EQ(w, c.largeWidth);
    EXPECT_EQ(h, c.largeHeight);
    ASSERT_EQ(large.size(), std::size_t(w) * h * 3);
    // The fake's pictures are of one value, the frame's and the larger picture's alike.
    EXPECT_TRUE(std::all_of(large.begin(), large.end(), [&](uint8_t b) { return b == frame[0]; }));
    EXPECT_FALSE(source->largePicture(large, w, h)) << "handed over once";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFromCamera,
                         ::testing::Values(CameraCase{640, 480, 640, 480}, CameraCase{1280, 720, 640, 480},
                                           CameraCase{640, 360, 320, 240}, CameraCase{320, 240, 320, 240},
                                           CameraCase{160, 120, 320, 240}));

// The larger picture asks the camera for 30 pictures a second (stopping the stream for it,
// as drivers take a new interval only while stopped) and gives the camera its own rate back
// after; a rate chosen in the Format dialog, or a camera without a settable rate, is left be.
struct RateCase {
    const char* name;
    CaptureFormat chosen;
    bool settable;
    v4l2_fract whileLarge, after;
    std::vector<test::FakeCall> calls;  // the settings calls from the larger picture on
};

class LargeRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LargeRate, ThirtyAPictureSecondOnlyWhileWanted) {
    const RateCase& c = GetParam();
    FakeCamera camera;
    camera.width = 640;
    camera.height = 480;
    camera.settableRate = c.settable;
    auto source = openCamera("/dev/video0", camera, c.chosen);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    std::vector<uint8_t> frame(kFrameBytes), large;
    int w = 0, h = 0;
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    camera.clearCalls();
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    EXPECT_TRUE(camera.calls().empty()) << "the plain frames ask for no rate";

    source->setWantLarge(true);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame) << i;
        EXPECT_TRUE(source->largePicture(large, w, h));
    }
    EXPECT_EQ(camera.interval.numerator, c.whileLarge.numerator);
    EXPECT_EQ(camera.interval.denominator, c.whileLarge.denominator);
    EXPECT_TRUE(camera.isStreaming());
    EXPECT_EQ(camera.queued.size(), camera.buffers.size()) << "every buffer queued again";

    source->setWantLarge(false);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame) << i;
    EXPECT_EQ(camera.interval.numerator, c.after.numerator);
    EXPECT_EQ(camera.interval.denominator, c.after.denominator);
    EXPECT_EQ(camera.calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, LargeRate,
    ::testing::Values(RateCase{"own_rate", {}, true, {1, 30}, {1, 15}, {{VIDIOC_S_PARM, 1, 30}, {VIDIOC_S_PARM, 1, 15}}},
                      RateCase{"no_settable_rate", {}, false, {1, 15}, {1, 15}, {}},
                      RateCase{"chosen_rate", {V4L2_PIX_FMT_RGB24, 640, 480, 1, 10}, true, {1, 10}, {1, 10}, {}}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

TEST(LargeFromPattern, ComesAtTwiceThePlainRate) {
    // The plain frames come every 66 ms; with the larger picture the next one is due 33 ms
    // after the last, so a wait shorter than the plain period gets it (a late call only
    // makes it more surely due).
    auto source = makePatternSource();
    ASSERT_EQ(source->start(), 0);
    source->setWantLarge(true);
    std::vector<uint8_t> frame(kFrameBytes);
    ASSERT_EQ(source->nextFrame(frame.data(), 200ms), NextFrame::Frame);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source->nextFrame(frame.data(), 45ms), NextFrame::Frame) << i;
}

TEST(LargeFromPattern, TheSamePictureAsTheFrameAtTheLargerSize) {
    auto source = makePatternSource();
    ASSERT_EQ(source->start(), 0);
    source->setWantLarge(true);
    std::vector<uint8_t> frame(kFrameBytes), large, wanted(640 * 480 * 3), plain(kFrameBytes);
    int w = 0, h = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(source->nextFrame(frame.data(), 200ms), NextFrame::Frame);
        renderTestPattern(i, plain.data());
        EXPECT_EQ(frame, plain) << "the frames stay as they were";
        ASSERT_TRUE(source->largePicture(large, w, h));
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        renderTestPatternSized(i, 640, 480, wanted.data());
        EXPECT_EQ(large, wanted) << i;
    }
}

TEST(FrameStoreLarge, EachPictureOnceIfItFitsAndGreyWhenAsked) {
    FrameStore store;
    std::vector<uint8_t> out(320 * 240 * 3);
    int w = 0, h = 0;
    EXPECT_EQ(store.takeLarge(out.data(), int32_t(out.size()), w, h), 0) << "nothing yet";
    std::vector<uint8_t> picture(320 * 240 * 3);
    for (std::size_t i = 0; i < picture.size(); i += 3) picture[i] = 200;  // red
    store.publishLarge(picture, 320, 240);
    EXPECT_EQ(store.takeLarge(out.data(), int32_t(out.size()) - 1, w, h), 0) << "too small a buffer";
    ASSERT_EQ(store.takeLarge(out.data(), int32_t(out.size()), w, h), int32_t(out.size()));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(store.takeLarge(out.data(), int32_t(out.size()), w, h), 0) << "handed over once";

    std::vector<uint8_t> next(320 * 240 * 3);
    for (std::size_t i = 0; i < next.size(); i += 3) next[i] = 200;
    store.setGrey(true);
    store.publishLarge(next, 320, 240);
    ASSERT_GT(store.takeLarge(out.data(), int32_t(out.size()), w, h), 0);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[1], out[2]);
    store.reset();
    EXPECT_EQ(store.takeLarge(out.data(), int32_t(out.size()), w, h), 0);
}

}  // namespace
}  // namespace plx::engine
