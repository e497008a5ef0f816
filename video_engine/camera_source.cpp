// A V4L2 camera through libv4l2. Without a chosen format libv4l2 converts the camera's
// picture to RGB24 at 640 x 480 (the camera's nearest size), scaled down to the 160 x 120
// frame and, when wanted, to the larger picture; with one, the camera runs in its own format and size and
// each picture is converted, then scaled.
#include "video_engine/camera_query.h"
#include "video_engine/capture_source.h"
#include "video_engine/frame_codec.h"
#include "video_engine/frame_scale.h"
#include "video_engine/v4l2_ops.h"
#include "video_engine/engine_log.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace plx::engine {

namespace {

constexpr unsigned kBufferCount = 4;
// What the camera is asked for when no format was chosen: enough for the larger picture.
constexpr uint32_t kAskedWidth = 640, kAskedHeight = 480;
// The larger picture's rate, asked while it is wanted (unless the Format dialog chose one).
constexpr v4l2_fract kLargeInterval{1, 30};

class CameraSource final : public CaptureSource {
public:
    CameraSource(V4l2Ops& ops, int fd, std::string path, std::string name, bool busy, CaptureFormat format,
                 std::map<uint32_t, int32_t> controls)
        : ops_(ops), fd_(fd), path_(std::move(path)), name_(std::move(name)), busyAtOpen_(busy), chosen_(format),
          controls_(std::move(controls)) {}
    ~CameraSource() override {
        // Must come before the close: STREAMOFF and giving back the buffers still use fd_.
        stop();
        if (fd_ >= 0) ops_.close(fd_);
    }

    std::string name() const override { return name_; }
    std::string path() const override { return path_; }
    bool formatUsable() const override { return usable_; }

    int start() override {
        if (busyAtOpen_ || fd_ < 0) return EBUSY;
        if (streaming_) return 0;
        usable_ = true;
        if (const int error = setFormat()) return error;
        // A format that cannot be converted is no start error: 0 goes back with nothing mapped and
        // streaming_ false, so formatUsable() is what tells this from a real start.
        if (!usable_) return 0;  // reported when a frame is fetched
        applyControls(ops_, fd_, controls_);

        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(ops_, fd_, VIDIOC_REQBUFS, &request) == -1) return fail("VIDIOC_REQBUFS");
        // request.count now holds what the driver granted. Pushing in index order keeps position i
        // in mapped_ equal to buffer index i, which take() relies on. Each buffer is queued so
        // that the driver has somewhere to write once streaming starts; a failure part way makes
        // fail() unmap those already mapped.
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(ops_, fd_, VIDIOC_QUERYBUF, &buffer) == -1) return fail("VIDIOC_QUERYBUF");
            void* start = ops_.mmap(buffer.length, fd_, buffer.m.offset);
            if (start == MAP_FAILED) return fail("v4l2_mmap");
            mapped_.push_back({start, buffer.length});
            if (xioctl(ops_, fd_, VIDIOC_QBUF, &buffer) == -1) return fail("VIDIOC_QBUF");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(ops_, fd_, VIDIOC_STREAMON, &type) == -1) return fail("VIDIOC_STREAMON");
        streaming_ = true;
        return 0;
    }

    NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) override {
        if (!streaming_) return NextFrame::Nothing;
        if (wantLarge() != largeRate_ && !intervalChosen()) {
            const NextFrame got = changeRate(wantLarge());
            if (got != NextFrame::Frame) return got;
        }
        const int ready = ops_.waitReadable(fd_, timeout);
        if (ready == -1 && errno != EINTR) return failedRead("select", errno);
        if (ready <= 0) return NextFrame::Nothing;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(ops_, fd_, VIDIOC_DQBUF, &buffer) == -1) {
            if (errno == EAGAIN) return NextFrame::Nothing;
            return failedRead("VIDIOC_DQBUF", errno);
        }
        const NextFrame got = take(buffer, frame);
        if (xioctl(ops_, fd_, VIDIOC_QBUF, &buffer) == -1) return failedRead("VIDIOC_QBUF", errno);
        return got;
    }

    bool largePicture(std::vector<uint8_t>& rgb, int& width, int& height) override {
        if (!haveLarge_) return false;
        rgb.swap(large_);
        width = largeWidth_;
        height = largeHeight_;
        haveLarge_ = false;
        return true;
    }

    bool setControl(uint32_t id, int32_t value) override {
        return fd_ >= 0 && setDeviceControl(ops_, fd_, id, value);
    }

    void stop() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // A camera that went away has nothing left to stop.
            if (xioctl(ops_, fd_, VIDIOC_STREAMOFF, &type) == -1 && !deviceGone(errno))
                logV4l2Failure("VIDIOC_STREAMOFF", errno);
            streaming_ = false;
        }
        release();
    }

private:
    struct Mapping {
        void* start;
        std::size_t length;
    };

    bool intervalChosen() const { return chosen_.chosen() && chosen_.intervalNumerator && chosen_.intervalDenominator; }

    // The larger picture's rate on (or the camera's own rate back). Cameras take a new
    // interval only while stopped, so the stream stops, takes it and starts again; a camera
    // that refuses it keeps its rate and still captures.
    NextFrame changeRate(bool large) {
        largeRate_ = large;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (large) {
            if (xioctl(ops_, fd_, VIDIOC_G_PARM, &parm) == -1 ||
                !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
                return NextFrame::Frame;  // no settable rate: nothing to change
            ownInterval_ = parm.parm.capture.timeperframe;
            parm.parm.capture.timeperframe = kLargeInterval;
        } else {
            if (ownInterval_.denominator == 0) return NextFrame::Frame;
            parm.parm.capture.timeperframe = ownInterval_;
            ownInterval_ = {};
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(ops_, fd_, VIDIOC_STREAMOFF, &type) == -1) return failedRead("VIDIOC_STREAMOFF", errno);
        if (xioctl(ops_, fd_, VIDIOC_S_PARM, &parm) == -1) logV4l2Failure("VIDIOC_S_PARM", errno);
        // STREAMOFF took back every buffer.
        for (unsigned i = 0; i < mapped_.size(); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(ops_, fd_, VIDIOC_QBUF, &buffer) == -1) return failedRead("VIDIOC_QBUF", errno);
        }
        if (xioctl(ops_, fd_, VIDIOC_STREAMON, &type) == -1) return failedRead("VIDIOC_STREAMON", errno);
        return NextFrame::Frame;
    }

    int setFormat() {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (chosen_.chosen()) {
            format.fmt.pix.width = chosen_.width;
            format.fmt.pix.height = chosen_.height;
            format.fmt.pix.pixelformat = chosen_.pixelFormat;
        } else {
            format.fmt.pix.width = kAskedWidth;
            format.fmt.pix.height = kAskedHeight;
            format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        }
        if (xioctl(ops_, fd_, VIDIOC_S_FMT, &format) == -1) return fail("VIDIOC_S_FMT");
        format_ = format;
        width_ = int(format.fmt.pix.width);
        height_ = int(format.fmt.pix.height);
        if (width_ <= 0 || height_ <= 0) {
            usable_ = false;
            return 0;
        }
        if (format.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24) {
            bytesPerLine_ = std::max<std::size_t>(format.fmt.pix.bytesperline, std::size_t(width_) * 3);
        } else if (chosen_.chosen()) {
            converter_ = ops_.converter(fd_);
            rgb_.resize(std::size_t(width_) * std::size_t(height_) * 3);
            bytesPerLine_ = std::size_t(width_) * 3;
            if (!converter_) usable_ = false;
        } else {
            usable_ = false;
        }
        if (!usable_) {
            engineLog(LogLevel::error, "VIDIOC_S_FMT: the camera gives no picture that can be turned into RGB24");
            return 0;
        }
        if (chosen_.chosen() && chosen_.intervalNumerator && chosen_.intervalDenominator) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe = {chosen_.intervalNumerator, chosen_.intervalDenominator};
            // A camera that keeps its own rate still captures.
            if (xioctl(ops_, fd_, VIDIOC_S_PARM, &parm) == -1) logV4l2Failure("VIDIOC_S_PARM", errno);
        }
        return 0;
    }

    NextFrame take(const v4l2_buffer& buffer, uint8_t* frame) {
        if (buffer.index >= mapped_.size()) return NextFrame::Nothing;
        const Mapping& m = mapped_[buffer.index];
        // Some drivers leave bytesused at 0 for a full buffer.
        const std::size_t used = buffer.bytesused == 0 ? m.length : buffer.bytesused;
        if (used > m.length) return NextFrame::Nothing;
        const auto* image = static_cast<const uint8_t*>(m.start);
        if (converter_) {
            if (!converter_->toRgb24(format_, image, used, rgb_.data(), rgb_.size())) {
                usable_ = false;  // the capture stops; the program hears of it on its next fetch
                return NextFrame::Nothing;
            }
            image = rgb_.data();
        } else if (used < bytesPerLine_ * std::size_t(height_ - 1) + std::size_t(width_) * 3) {
            return NextFrame::Nothing;
        }
        const RgbView view{image, width_, height_, bytesPerLine_};
        scaleToFrame(view, frame);
        haveLarge_ = false;
        if (wantLarge()) {
            largeSizeFor(width_, height_, largeWidth_, largeHeight_);
            large_.resize(std::size_t(largeWidth_) * std::size_t(largeHeight_) * 3);
            scaleToSize(view, largeWidth_, largeHeight_, large_.data());
            haveLarge_ = true;
        }
        return NextFrame::Frame;
    }

    NextFrame failedRead(const char* call, int error) {
        if (deviceGone(error)) {
            engineLog(LogLevel::warn, "%s: %s: the camera went away", call, std::strerror(error));
            return NextFrame::Lost;
        }
        logV4l2Failure(call, error);
        return NextFrame::Nothing;
    }

    int fail(const char* call) {
        // Saved first because logging and the cleanup calls may overwrite errno. An errno of 0
        // becomes EIO, since start() returning 0 would mean success.
        const int error = errno;
        logV4l2Failure(call, error);
        release();
        return error ? error : EIO;
    }

    // Unmaps first, then asks for 0 buffers (count is 0 from the braces), which makes the driver
    // free them. Emptying mapped_ turns a second call into a no-op on the device, as when the
    // destructor runs stop() after an earlier one.
    void release() {
        for (const Mapping& m : mapped_) ops_.munmap(m.start, m.length);
        if (!mapped_.empty()) {
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(ops_, fd_, VIDIOC_REQBUFS, &none);
        }
        mapped_.clear();
        converter_.reset();
    }

    V4l2Ops& ops_;
    int fd_;
    std::string path_;
    std::string name_;
    bool busyAtOpen_;
    CaptureFormat chosen_;
    std::map<uint32_t, int32_t> controls_;
    std::atomic<bool> usable_{true};
    bool streaming_ = false;
    v4l2_format format_{};
    int width_ = 0, height_ = 0;
    std::size_t bytesPerLine_ = 0;
    std::vector<Mapping> mapped_;
    std::unique_ptr<PixelConverter> converter_;
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> large_;
    int largeWidth_ = 0, largeHeight_ = 0;
    bool haveLarge_ = false;
    bool largeRate_ = false;    // the stream runs at the larger picture's rate
    v4l2_fract ownInterval_{};  // the camera's rate before that
};

}  // namespace

std::unique_ptr<CaptureSource> openCamera(const std::string& path, V4l2Ops& ops, const CaptureFormat& format,
                                          const std::map<uint32_t, int32_t>& controls) {
    // Non-blocking, so that VIDIOC_DQBUF answers EAGAIN instead of waiting and the wait stays
    // bounded by the timeout given to waitReadable().
    const int fd = ops.open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        // A camera that another program holds exclusively still counts as a camera; the
        // capture start then reports it as in use.
        if (errno == EBUSY) return std::make_unique<CameraSource>(ops, -1, path, path, true, format, controls);
        if (errno != ENOENT) logV4l2Failure("v4l2_open", errno);
        return nullptr;
    }
    v4l2_capability caps{};
    if (xioctl(ops, fd, VIDIOC_QUERYCAP, &caps) == -1) {
        if (errno != ENOTTY) logV4l2Failure("VIDIOC_QUERYCAP", errno);
        ops.close(fd);
        return nullptr;
    }
    // capabilities describes the whole physical device, device_caps only the node opened. A
    // camera's second node, say for metadata, can show capture in the first and not in the second,
    // and must not pass as a camera.
    const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(device & V4L2_CAP_VIDEO_CAPTURE) || !(device & V4L2_CAP_STREAMING)) {
        ops.close(fd);
        return nullptr;
    }
    // card is a fixed array and is read no further than its size, even with no terminating 0 in
    // it.
    std::string name(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    return std::make_unique<CameraSource>(ops, fd, path, name.empty() ? path : name, false, format, controls);
}

}  // namespace plx::engine
