// The V4L2 camera source against a fake camera behind the device calls.
#include "video_engine/capture_source.h"
#include "video_engine/frame_codec.h"
#include "video_engine/v4l2_ops.h"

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

class FakeCamera : public V4l2Ops {
public:
    // How the camera behaves.
    int openError = 0, queryCapError = 0, setFormatError = 0, requestError = 0, streamOnError = 0;
    bool captureDevice = true;
    std::string card = "Fake Cam";
    uint32_t pixelFormat = V4L2_PIX_FMT_RGB24, width = 320, height = 240, padding = 0, shortBy = 0;

    // What it saw.
    int opens = 0, closes = 0, maps = 0, unmaps = 0;
    bool streaming = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    uint8_t nextValue = 10;

    std::size_t imageSize() const { return std::size_t(width * 3 + padding) * height; }

    int open(const char*, int) override {
        if (openError) return fail(openError);
        ++opens;
        return 42;
    }
    int close(int) override {
        ++closes;
        return 0;
    }
    void* mmap(std::size_t length, int, int64_t offset) override {
        const std::size_t index = std::size_t(offset / 4096);
        if (index >= buffers.size() || length != buffers[index].size()) return MAP_FAILED;
        ++maps;
        return buffers[index].data();
    }
    int munmap(void*, std::size_t) override {
        ++unmaps;
        return 0;
    }
    int waitReadable(int, std::chrono::milliseconds) override { return streaming && !queued.empty() ? 1 : 0; }

    int ioctl(int, unsigned long request, void* arg) override {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            if (queryCapError) return fail(queryCapError);
            auto* caps = static_cast<v4l2_capability*>(arg);
            std::strncpy(reinterpret_cast<char*>(caps->card), card.c_str(), sizeof caps->card);
            caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_META_CAPTURE;
            caps->device_caps = captureDevice ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
            return 0;
        }
        case VIDIOC_S_FMT: {
            if (setFormatError) return fail(setFormatError);
            auto* format = static_cast<v4l2_format*>(arg);
            format->fmt.pix.width = width;
            format->fmt.pix.height = height;
            format->fmt.pix.pixelformat = pixelFormat;
            format->fmt.pix.bytesperline = width * 3 + padding;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            if (req->count == 0) {
                buffers.clear();
                queued.clear();
                return 0;
            }
            if (requestError) return fail(requestError);
            buffers.assign(req->count, std::vector<uint8_t>(imageSize()));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            buffer->length = uint32_t(imageSize());
            buffer->m.offset = buffer->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_DQBUF: {
            if (queued.empty()) return fail(EAGAIN);
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            buffer->index = queued.front();
            queued.pop_front();
            // One colour, and line padding that must never reach the frame.
            std::vector<uint8_t>& image = buffers[buffer->index];
            std::fill(image.begin(), image.end(), 0xFF);
            for (uint32_t y = 0; y < height; ++y)
                std::memset(image.data() + y * (width * 3 + padding), nextValue, width * 3);
            ++nextValue;
            buffer->bytesused = uint32_t(imageSize() - shortBy);
            return 0;
        }
        case VIDIOC_STREAMON:
            if (streamOnError) return fail(streamOnError);
            streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            return 0;
        default:
            return fail(ENOTTY);
        }
    }

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }
};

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
        ASSERT_TRUE(source->nextFrame(frame.data(), 100ms));
        EXPECT_TRUE(uniform(frame, 10));
        ASSERT_TRUE(source->nextFrame(frame.data(), 100ms));
        EXPECT_TRUE(uniform(frame, 11));
        EXPECT_EQ(camera.queued.size(), camera.buffers.size());  // each buffer went back

        source->stop();
        EXPECT_FALSE(camera.streaming);
        EXPECT_EQ(camera.unmaps, camera.maps);
        EXPECT_FALSE(source->nextFrame(frame.data(), 10ms));
        ASSERT_EQ(source->start(), 0);  // and it starts again
        EXPECT_TRUE(source->nextFrame(frame.data(), 100ms));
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
    EXPECT_FALSE(source->nextFrame(frame.data(), 100ms));
    EXPECT_TRUE(uniform(frame, 0x33));
    EXPECT_EQ(camera.queued.size(), camera.buffers.size());
}

}  // namespace
}  // namespace plx::engine
