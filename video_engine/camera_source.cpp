// A V4L2 camera through libv4l2, which converts the camera's own formats to RGB24.
#include "video_engine/capture_source.h"
#include "video_engine/frame_scale.h"
#include "video_engine/v4l2_ops.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace plx::engine {

namespace {

constexpr unsigned kBufferCount = 4;

void logFailure(const char* call, int error) { std::fprintf(stderr, "PLXENG20: %s: %s\n", call, std::strerror(error)); }

// ioctl that retries when a signal interrupts it.
int xioctl(V4l2Ops& ops, int fd, unsigned long request, void* arg) {
    int r;
    do r = ops.ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

class CameraSource final : public CaptureSource {
public:
    CameraSource(V4l2Ops& ops, int fd, std::string name, bool busy)
        : ops_(ops), fd_(fd), name_(std::move(name)), busyAtOpen_(busy) {}
    ~CameraSource() override {
        stop();
        if (fd_ >= 0) ops_.close(fd_);
    }

    std::string name() const override { return name_; }
    bool formatUsable() const override { return usable_; }

    int start() override {
        if (busyAtOpen_ || fd_ < 0) return EBUSY;
        if (streaming_) return 0;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = 160;
        format.fmt.pix.height = 120;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(ops_, fd_, VIDIOC_S_FMT, &format) == -1) return fail("VIDIOC_S_FMT");
        width_ = int(format.fmt.pix.width);
        height_ = int(format.fmt.pix.height);
        bytesPerLine_ = std::max<std::size_t>(format.fmt.pix.bytesperline, std::size_t(width_) * 3);
        usable_ = format.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24 && width_ > 0 && height_ > 0;
        if (!usable_) {
            std::fprintf(stderr, "PLXENG20: VIDIOC_S_FMT: the camera gives no RGB24 picture\n");
            return 0;  // reported when a frame is fetched
        }

        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(ops_, fd_, VIDIOC_REQBUFS, &request) == -1) return fail("VIDIOC_REQBUFS");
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

    bool nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) override {
        if (!streaming_) return false;
        const int ready = ops_.waitReadable(fd_, timeout);
        if (ready == -1 && errno != EINTR) {
            logFailure("select", errno);
            return false;
        }
        if (ready <= 0) return false;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(ops_, fd_, VIDIOC_DQBUF, &buffer) == -1) {
            if (errno != EAGAIN) logFailure("VIDIOC_DQBUF", errno);
            return false;
        }
        bool ok = false;
        // Some drivers leave bytesused at 0 for a full buffer.
        const std::size_t used =
            buffer.index < mapped_.size() && buffer.bytesused == 0 ? mapped_[buffer.index].length : buffer.bytesused;
        if (buffer.index < mapped_.size() && used >= bytesPerLine_ * std::size_t(height_ - 1) + std::size_t(width_) * 3 &&
            used <= mapped_[buffer.index].length) {
            scaleToFrame({static_cast<const uint8_t*>(mapped_[buffer.index].start), width_, height_, bytesPerLine_}, frame);
            ok = true;
        }
        if (xioctl(ops_, fd_, VIDIOC_QBUF, &buffer) == -1) logFailure("VIDIOC_QBUF", errno);
        return ok;
    }

    void stop() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(ops_, fd_, VIDIOC_STREAMOFF, &type) == -1) logFailure("VIDIOC_STREAMOFF", errno);
            streaming_ = false;
        }
        release();
    }

private:
    struct Mapping {
        void* start;
        std::size_t length;
    };

    int fail(const char* call) {
        const int error = errno;
        logFailure(call, error);
        release();
        return error ? error : EIO;
    }

    void release() {
        for (const Mapping& m : mapped_) ops_.munmap(m.start, m.length);
        if (!mapped_.empty()) {
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(ops_, fd_, VIDIOC_REQBUFS, &none);
        }
        mapped_.clear();
    }

    V4l2Ops& ops_;
    int fd_;
    std::string name_;
    bool busyAtOpen_;
    bool usable_ = true;
    bool streaming_ = false;
    int width_ = 0, height_ = 0;
    std::size_t bytesPerLine_ = 0;
    std::vector<Mapping> mapped_;
};

}  // namespace

std::unique_ptr<CaptureSource> openCamera(const std::string& path, V4l2Ops& ops) {
    const int fd = ops.open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        // A camera that another program holds exclusively still counts as a camera; the
        // capture start then reports it as in use.
        if (errno == EBUSY) return std::make_unique<CameraSource>(ops, -1, path, true);
        if (errno != ENOENT) logFailure("v4l2_open", errno);
        return nullptr;
    }
    v4l2_capability caps{};
    if (xioctl(ops, fd, VIDIOC_QUERYCAP, &caps) == -1) {
        if (errno != ENOTTY) logFailure("VIDIOC_QUERYCAP", errno);
        ops.close(fd);
        return nullptr;
    }
    const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(device & V4L2_CAP_VIDEO_CAPTURE) || !(device & V4L2_CAP_STREAMING)) {
        ops.close(fd);
        return nullptr;
    }
    std::string name(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    return std::make_unique<CameraSource>(ops, fd, name.empty() ? path : name, false);
}

}  // namespace plx::engine
