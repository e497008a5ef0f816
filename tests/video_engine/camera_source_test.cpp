// The V4L2 camera source against a fake camera behind the device calls.
#include "video_engine/camera_query.h"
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
using test::FakeFormat;

// An empty vector passes too, so callers size the frame first. The tests use it both for a
// delivered picture of one value and for a marker value that must have stayed untouched.
bool uniform(const std::vector<uint8_t>& frame, uint8_t value) {
    return std::all_of(frame.begin(), frame.end(), [value](uint8_t b) { return b == value; });
}

// Takes one source through start, two frames, stop, a second start and destruction. The inner
// block destroys the source while the camera still exists, so that the final counts can be read.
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
        // The value differs from the first picture's, so a source that repeated an old frame would
        // fail here.
        EXPECT_TRUE(uniform(frame, 11));
        EXPECT_EQ(camera.queued.size(), camera.buffers.size());  // each buffer went back

        source->stop();
        EXPECT_FALSE(camera.streaming);
        // Compared with the number of maps rather than a fixed figure, so the test does not depend
        // on how many buffers the source asks for.
        EXPECT_EQ(camera.unmaps, camera.maps);
        // A stopped source answers Nothing, not Lost: it can still be started again.
        EXPECT_EQ(source->nextFrame(frame.data(), 10ms), NextFrame::Nothing);
        ASSERT_EQ(source->start(), 0);  // and it starts again
        EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    }
    // The second start had no matching stop(), so these two checks show that the destructor itself
    // unmaps the buffers and closes the device.
    EXPECT_EQ(camera.unmaps, camera.maps);
    EXPECT_EQ(camera.closes, camera.opens);
}

// One row of a table of failures: setUp changes a fresh camera before it is opened, and what names
// the row in a failure message.
struct Refusal {
    const char* what;
    std::function<void(FakeCamera&)> setUp;
};

// Here openCamera must return null, in contrast to a busy camera, which still gives a source. A
// device that opens but fails the capability query has to be closed again, hence the comparison of
// closes with opens.
TEST(CameraSource, DevicesThatAreNoCamerasAreNotConnected) {
    const Refusal cases[] = {
        {"no such file", [](FakeCamera& c) { c.openError = ENOENT; }},
        {"no permission", [](FakeCamera& c) { c.openError = EACCES; }},
        {"not a video device", [](FakeCamera& c) { c.queryCapError = ENOTTY; }},
        {"no capture", [](FakeCamera& c) { c.captureDevice = false; }},
    };
    for (const Refusal& r : cases) {
        // A new camera for each row keeps errors and counts from carrying over.
        FakeCamera camera;
        r.setUp(camera);
        EXPECT_FALSE(openCamera("/dev/video0", camera)) << r.what;
        EXPECT_EQ(camera.closes, camera.opens) << r.what;
    }
}

// EBUSY is reported by start(), even when it was the open that failed, so a caller can keep the
// source of a camera in use elsewhere. The rows follow the order of starting; the later the
// refusal, the more start() has to undo.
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
        // Unmapping is not enough: the buffers requested from the device must be released as well.
        EXPECT_TRUE(camera.buffers.empty()) << r.what;
    }
}

// start() returns 0 although no stream runs, so a caller has to ask formatUsable() as well as look
// at the error code. No format is chosen here; a chosen YUYV is converted, as a later test shows.
TEST(CameraSource, APictureFormatWithoutRgbIsReportedAsUnusable) {
    FakeCamera camera;
    camera.pixelFormat = V4L2_PIX_FMT_YUYV;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->start(), 0);
    EXPECT_FALSE(source->formatUsable());
    EXPECT_FALSE(camera.streaming);
}

// One missing byte is enough to drop a picture. The caller's frame must stay as it was, and the
// buffer must be queued again, or repeated short pictures would leave the camera with none to
// fill.
TEST(CameraSource, AShortBufferIsDroppedAndGivenBack) {
    FakeCamera camera;
    camera.shortBy = 1;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    // 0x33 is a marker: any write into the frame would show up.
    std::vector<uint8_t> frame(kFrameBytes, 0x33);
    EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Nothing);
    EXPECT_TRUE(uniform(frame, 0x33));
    EXPECT_EQ(camera.queued.size(), camera.buffers.size());
}


TEST(CameraSource, AChosenFormatIsCapturedConvertedAndScaled) {
    FakeCamera camera;
    test::giveFormatsAndControls(camera);
    const CaptureFormat chosen{V4L2_PIX_FMT_YUYV, 640, 480, 1, 15};
    // A std::map runs in key order, so brightness, with the lower id, is set before the power line
    // frequency. The expected calls rely on that order.
    const std::map<uint32_t, int32_t> stored{{V4L2_CID_BRIGHTNESS, 90}, {V4L2_CID_POWER_LINE_FREQUENCY, 1}};
    auto source = openCamera("/dev/video0", camera, chosen, stored);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    EXPECT_TRUE(source->formatUsable());
    // The whole list is compared: format first, then the interval of 1/15 s, then the stored
    // controls. An extra, missing or reordered call among those recorded fails the test.
    const std::vector<test::FakeCall> expected = {
        {VIDIOC_S_FMT, V4L2_PIX_FMT_YUYV, 640, 480},
        {VIDIOC_S_PARM, 1, 15},
        {VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 90},
        {VIDIOC_S_CTRL, V4L2_CID_POWER_LINE_FREQUENCY, 1},
    };
    EXPECT_EQ(camera.calls(), expected);
    EXPECT_EQ(camera.converters, 1);
    std::vector<uint8_t> frame(kFrameBytes);
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    EXPECT_TRUE(uniform(frame, 10));
    EXPECT_EQ(camera.control(V4L2_CID_BRIGHTNESS), 90);
}

// start() cannot tell that conversion will fail; only the first picture shows it. A caller
// therefore has to check formatUsable() again after fetching, not just after starting.
TEST(CameraSource, AFormatThatCannotBeConvertedTurnsUnusable) {
    FakeCamera camera;
    test::giveFormatsAndControls(camera);
    // The camera lists the format, so the choice itself is accepted and the failure is left to the
    // conversion.
    camera.formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {{640, 480}}, {{1, 30}}});
    auto source = openCamera("/dev/video0", camera, {V4L2_PIX_FMT_MJPEG, 640, 480, 0, 0});
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    EXPECT_TRUE(source->formatUsable());
    std::vector<uint8_t> frame(kFrameBytes, 0x33);
    EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Nothing);
    EXPECT_FALSE(source->formatUsable());  // the program hears of it on its next fetch
    EXPECT_TRUE(uniform(frame, 0x33));
}

// Lost tells a vanished device from a mere lack of pictures, which is Nothing. The source still
// has to be stopped and destroyed in the usual way, and both must release what they hold although
// the device is gone.
TEST(CameraSource, AnUnpluggedCameraIsLostAndLetGoWithoutErrors) {
    FakeCamera camera;
    auto source = openCamera("/dev/video0", camera);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->start(), 0);
    std::vector<uint8_t> frame(kFrameBytes);
    ASSERT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Frame);
    camera.unplug("/dev/video0");
    EXPECT_EQ(source->nextFrame(frame.data(), 100ms), NextFrame::Lost);
    source->stop();
    EXPECT_EQ(camera.unmaps, camera.maps);
    // Opens and closes are compared only once the source is destroyed, since it may hold the
    // device open until then.
    source.reset();
    EXPECT_EQ(camera.closes, camera.opens);
    EXPECT_FALSE(openCamera("/dev/video0", camera));  // the node is gone
    camera.plugIn("/dev/video0");
    EXPECT_TRUE(openCamera("/dev/video0", camera));
}

// Both ways of listing controls give the same list.
TEST(CameraQuery, ListsTheCamerasOwnFormatsAndItsControls) {
    // The expectations are the same in both rounds; only the way the fake answers changes, and the
    // camera is built anew so that the control set below does not reach the second round.
    for (const bool extended : {true, false}) {
        FakeCamera camera;
        test::giveFormatsAndControls(camera);
        camera.extendedControls = extended;
        CameraQuery query(camera, "/dev/video0");
        ASSERT_TRUE(query.ok());

        const std::vector<PixelFormatInfo> formats = query.formats();
        ASSERT_EQ(formats.size(), 2u);  // the emulated BGR3 is not the camera's
        EXPECT_EQ(fourccText(formats[0].fourcc), "YUYV");
        EXPECT_EQ(formats[0].description, "YUYV 4:2:2");
        ASSERT_EQ(formats[0].sizes.size(), 4u);
        EXPECT_EQ(formats[0].sizes[0].width, 640u);
        EXPECT_EQ(formats[0].sizes[0].height, 480u);
        ASSERT_EQ(formats[0].sizes[0].intervals.size(), 3u);
        // Intervals are seconds per picture, so 1/15 means 15 pictures a second.
        EXPECT_EQ(formats[0].sizes[0].intervals[1].denominator, 15u);
        EXPECT_EQ(fourccText(formats[1].fourcc), "RGB3");

        const std::vector<ControlInfo> controls = query.controls();
        std::vector<std::string> names;
        for (const ControlInfo& c : controls) names.push_back(c.name);
        // In the order of their ids, as the camera lists them.
        const std::vector<std::string> expected = {"Brightness", "Contrast", "White Balance, Automatic",
                                                   "Gain", "Power Line Frequency", "Auto Exposure"};
        EXPECT_EQ(names, expected) << "extended " << extended;  // the disabled Hue is left out
        ASSERT_EQ(controls.size(), expected.size());
        EXPECT_EQ(controls[0].value, 200);
        EXPECT_EQ(controls[0].defaultValue, 128);
        EXPECT_EQ(controls[1].step, 5);
        // Gain is inactive yet listed, unlike a disabled control, which is dropped.
        EXPECT_TRUE(controls[3].inactive);
        ASSERT_EQ(controls[4].menu.size(), 3u);
        EXPECT_EQ(controls[4].menu[2].name, "60 Hz");
        EXPECT_EQ(controls[4].value, 2);
        ASSERT_EQ(controls[5].menu.size(), 2u);  // the gaps in the menu are skipped
        // The second entry has index 3: a menu entry's position in the list is not the value the
        // camera uses for it.
        EXPECT_EQ(controls[5].menu[1].index, 3);

        EXPECT_TRUE(query.setControl(V4L2_CID_CONTRAST, 35));
        EXPECT_FALSE(query.setControl(V4L2_CID_CONTRAST, 101));
        // Still 35, so the refused 101 left the control as it was.
        EXPECT_EQ(camera.control(V4L2_CID_CONTRAST), 35);
    }
}

// A camera that gives ranges is offered its ends and the common sizes and rates between.
TEST(CameraQuery, RangesOfSizesAndIntervalsBecomeChoices) {
    FakeCamera camera;
    // With stepwise set, the two sizes and the two intervals are the ends of ranges, not choices
    // of their own.
    FakeFormat ranged{V4L2_PIX_FMT_YUYV, "YUYV", {{96, 96}, {1280, 720}}, {{1, 60}, {1, 8}}};
    ranged.stepwise = true;
    ranged.step = 16;
    camera.formats = {ranged};
    CameraQuery query(camera, "/dev/video0");
    const std::vector<PixelFormatInfo> formats = query.formats();
    ASSERT_EQ(formats.size(), 1u);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const FrameSize& s : formats[0].sizes) sizes.emplace_back(s.width, s.height);
    // 160 x 120 and 800 x 600 are off the 16-pixel steps from 96 x 96; 1024 x 768 is too tall.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{96, 96},   {176, 144}, {320, 240},
                                                                 {352, 288}, {640, 480}, {1280, 720}};
    // A size is kept when both sides are whole steps from the smallest: 176 x 144 is 5 and 3 steps
    // of 16 above 96 x 96.
    EXPECT_EQ(sizes, expected);
    std::vector<uint32_t> rates;
    for (const FrameInterval& i : formats[0].sizes[0].intervals) rates.push_back(i.denominator / i.numerator);
    // Shortest interval first, with both ends of the range, 1/60 and 1/8, among the choices.
    EXPECT_EQ(rates, (std::vector<uint32_t>{60, 30, 25, 20, 15, 10, 8}));
}

// Each call looks at the devices afresh, so an unplugged camera drops out of the next list, and a
// device without capture is left out.
TEST(CameraQuery, ListsCaptureCamerasWithTheirNames) {
    FakeCamera camera;
    camera.paths = {"/dev/video0", "/dev/video2"};
    camera.cards = {{"/dev/video0", "Front Cam"}, {"/dev/video2", "Desk Cam"}};
    auto cameras = listCameras(camera);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].path, "/dev/video0");
    EXPECT_EQ(cameras[0].name, "Front Cam");
    EXPECT_EQ(cameras[1].name, "Desk Cam");
    camera.unplug("/dev/video0");
    cameras = listCameras(camera);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].path, "/dev/video2");
    camera.captureDevice = false;
    EXPECT_TRUE(listCameras(camera).empty());
    // Checked after all three listings, so it also covers devices that were opened and then
    // rejected.
    EXPECT_EQ(camera.closes, camera.opens);
}

}  // namespace
}  // namespace plx::engine
