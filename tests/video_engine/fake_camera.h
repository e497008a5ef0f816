// A fake V4L2 camera behind the device calls: formats with sizes and frame intervals,
// controls with menus, cameras that can be unplugged and plugged in again, and a record
// of the settings calls it received. Safe to call from the capture thread and the test.
#pragma once

#include "video_engine/v4l2_ops.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plx::test {

// Emulates the V4L2 system calls in memory, so that capture code can run without a device. A test
// fills in the public fields and hands the camera over as a `V4l2Ops`. From there `VIDIOC_S_FMT`
// fixes the picture's format and size, `VIDIOC_REQBUFS` allocates buffers of `imageSize()`, `mmap`
// exposes them, and `VIDIOC_QBUF` and `VIDIOC_DQBUF` pass their indices round, with a picture
// painted at each dequeue. The overridden calls and the locked accessors share one mutex. The
// public fields are plain data, so set them before a capture thread starts, and afterwards read
// them through an accessor where there is one.
struct FakeFormat {
    uint32_t fourcc;
    const char* description;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // discrete sizes
    std::vector<std::pair<uint32_t, uint32_t>> intervals;  // for every size: numerator, denominator
    bool emulated = false;
    // Sizes and intervals as ranges: sizes[0] to sizes[1] in steps of `step` pixels,
    // intervals[0] to intervals[1].
    bool stepwise = false;
    // Used for both width and height. A stepwise format needs two entries in `sizes` and two in
    // `intervals`, because the enumeration reads both without checking.
    uint32_t step = 1;
};

struct FakeControl {
    v4l2_query_ext_ctrl query;
    // The text at position 0 belongs to item `minimum`. For an integer menu each text must be a
    // number, since `VIDIOC_QUERYMENU` passes it to `std::stoll`, which throws on anything else.
    std::vector<std::string> menu;  // names of items minimum..maximum; "" leaves a gap
    int32_t value;
};

// The current value starts at the default; a test that needs them to differ changes `value`
// afterwards.
inline FakeControl fakeControl(uint32_t id, uint32_t type, const char* name, int64_t min, int64_t max, uint64_t step,
                               int64_t def, uint32_t flags = 0, std::vector<std::string> menu = {}) {
    // Zeroing the struct also supplies the terminator for the name, which is copied one byte short
    // of the field.
    FakeControl c{};
    c.query.id = id;
    c.query.type = type;
    std::strncpy(c.query.name, name, sizeof c.query.name - 1);
    c.query.minimum = min;
    c.query.maximum = max;
    c.query.step = step;
    c.query.default_value = def;
    c.query.flags = flags;
    c.menu = std::move(menu);
    c.value = int32_t(def);
    return c;
}

// One settings call the camera received.
struct FakeCall {
    unsigned long request;
    // Fields a request doesn't use stay 0, so a test can leave them out of the braces and still
    // compare equal.
    uint32_t a = 0, b = 0, c = 0;  // S_FMT: fourcc, width, height; S_PARM: numerator, denominator; S_CTRL: id, value
    bool operator==(const FakeCall&) const = default;
};

// `std::hex` stays in force for `a`, so a fourcc or control id prints in hexadecimal, while `b`
// and `c` print in decimal.
inline std::ostream& operator<<(std::ostream& out, const FakeCall& c) {
    return out << "{ioctl " << std::hex << c.request << ": " << c.a << ", " << std::dec << c.b << ", " << c.c << "}";
}

class FakeCamera : public engine::V4l2Ops {
public:
    // How the camera behaves.
    int openError = 0, queryCapError = 0, setFormatError = 0, requestError = 0, streamOnError = 0;
    bool captureDevice = true;
    bool extendedControls = true;  // answers VIDIOC_QUERY_EXT_CTRL
    std::string card = "Fake Cam";
    std::map<std::string, std::string> cards;  // per device file, when there are several
    std::vector<std::string> paths;            // the device files there are; empty: any path opens
    uint32_t pixelFormat = V4L2_PIX_FMT_RGB24, width = 320, height = 240, padding = 0, shortBy = 0;
    // When set, VIDIOC_S_FMT takes a listed format and size as asked, and RGB24 at any size
    // (as libv4l2 does); without them the camera answers with its own format and size.
    std::vector<FakeFormat> formats;
    std::vector<FakeControl> controls;
    // Added to the red, green and blue of every RGB24 pixel: a coloured picture.
    std::array<uint8_t, 3> tint{};
    // The frame interval (VIDIOC_G_PARM, VIDIOC_S_PARM); a camera without a settable rate
    // answers G_PARM without V4L2_CAP_TIMEPERFRAME. Like real drivers it refuses a new
    // interval while streaming.
    bool settableRate = true;
    v4l2_fract interval{1, 15};

    // What it saw.
    int opens = 0, closes = 0, maps = 0, unmaps = 0, converters = 0;
    bool streaming = false;
    // -1 means none yet. `streamingFd` keeps its value after the stream stops, so it only means
    // something together with `streaming`.
    int streamingFd = -1, lastControlFd = -1;  // which handle streams, and which set a control last
    // `mmap` hands out pointers into these vectors, so they dangle once `VIDIOC_REQBUFS` clears or
    // replaces the buffers.
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    // The byte the next picture is painted with. It goes up by one per dequeued frame and wraps
    // from 255 to 0, so a test can tell successive frames apart.
    uint8_t nextValue = 10;

    // Returns a copy, so the test can inspect it while the capture thread goes on adding calls.
    std::vector<FakeCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Gives -1 for an unknown id, which a control with a negative range can also hold as a real
    // value.
    int32_t control(uint32_t id) {
        std::lock_guard lock(mutex_);
        for (const FakeControl& c : controls)
            if (c.query.id == id) return c.value;
        return -1;
    }
    bool isStreaming() {
        std::lock_guard lock(mutex_);
        return streaming;
    }
    // True when the last control was set on the handle that captures.
    bool controlSetOnCapture() {
        // The check of `streaming` matters: before any use both handles are -1 and would compare
        // equal.
        std::lock_guard lock(mutex_);
        return streaming && lastControlFd == streamingFd;
    }
    // The camera is pulled out: its open handles fail with ENODEV, opening fails with ENOENT.
    void unplug(const std::string& path) {
        std::lock_guard lock(mutex_);
        // The path and its handles are marked separately: `gone_` blocks new opens and hides the
        // path from `devicePaths()`, while `dead_` makes the existing handles fail.
        gone_.insert(path);
        for (auto& [fd, p] : open_)
            if (p == path) dead_.insert(fd);
    }
    // Only the path comes back. Handles that were open when the camera was pulled out stay dead,
    // so the user has to close them and open the device again.
    void plugIn(const std::string& path) {
        std::lock_guard lock(mutex_);
        gone_.erase(path);
    }

    // With `paths` empty this lists nothing, although `open` then accepts any path.
    std::vector<std::string> devicePaths() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& p : paths)
            if (!gone_.count(p)) out.push_back(p);
        return out;
    }

    // Takes no lock, because `ioctl` calls it with the mutex already held and that mutex is not
    // recursive. Formats other than RGB24 count as 2 bytes per pixel: 320x240 gives 153600 bytes,
    // against 230400 for RGB24 without padding.
    std::size_t imageSize() const {
        if (pixelFormat == V4L2_PIX_FMT_RGB24) return std::size_t(width * 3 + padding) * height;
        return std::size_t(width) * 2 * height;
    }

    int open(const char* path, int) override {
        std::lock_guard lock(mutex_);
        if (openError) return fail(openError);
        if (gone_.count(path) || (!paths.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()))
            return fail(ENOENT);
        // Only successful opens are counted, and handle numbers are never reused, so a stale
        // handle can't be mistaken for a newer one.
        ++opens;
        const int fd = nextFd_++;
        open_[fd] = path;
        return fd;
    }
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        ++closes;
        open_.erase(fd);
        dead_.erase(fd);
        return 0;
    }
    void* mmap(std::size_t length, int, int64_t offset) override {
        std::lock_guard lock(mutex_);
        // The offset is a token from `VIDIOC_QUERYBUF`, not a position in memory: 8192 means
        // buffer 2. The length must equal the buffer's size exactly.
        const std::size_t index = std::size_t(offset / 4096);
        if (index >= buffers.size() || length != buffers[index].size()) return MAP_FAILED;
        ++maps;
        return buffers[index].data();
    }
    // Only counts. The memory belongs to `buffers` and goes away with `VIDIOC_REQBUFS`.
    int munmap(void*, std::size_t) override {
        std::lock_guard lock(mutex_);
        ++unmaps;
        return 0;
    }
    int waitReadable(int fd, std::chrono::milliseconds) override {
        {
            std::lock_guard lock(mutex_);
            if (dead_.count(fd)) return 1;  // a gone device reads as ready, and then fails
            // Reports a timeout at once instead of waiting for it, whenever no picture could be
            // delivered.
            if (!streaming || queued.empty()) return 0;
        }
        // Sleeps after the inner block has released the mutex, so the test thread can use the
        // camera meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // paced like a camera
        return 1;
    }
    std::unique_ptr<engine::PixelConverter> converter(int) override {
        std::lock_guard lock(mutex_);
        ++converters;
        return std::make_unique<GreyConverter>();
    }

    int ioctl(int fd, unsigned long request, void* arg) override {
        std::lock_guard lock(mutex_);
        if (dead_.count(fd)) return fail(ENODEV);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            if (queryCapError) return fail(queryCapError);
            auto* caps = static_cast<v4l2_capability*>(arg);
            const auto named = cards.find(open_[fd]);
            const std::string& name = named == cards.end() ? card : named->second;
            std::strncpy(reinterpret_cast<char*>(caps->card), name.c_str(), sizeof caps->card - 1);
            caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_META_CAPTURE;
            caps->device_caps = captureDevice ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(arg);
            calls_.push_back({request, format->fmt.pix.pixelformat, format->fmt.pix.width, format->fmt.pix.height});
            if (setFormatError) return fail(setFormatError);
            if (!formats.empty() && format->fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24) {
                // libv4l2 converts to RGB24 at any size asked.
                pixelFormat = V4L2_PIX_FMT_RGB24;
                width = format->fmt.pix.width;
                height = format->fmt.pix.height;
            } else if (const FakeFormat* f = find(format->fmt.pix.pixelformat); f && !f->emulated) {
                for (const auto& [w, h] : f->sizes)
                    if (w == format->fmt.pix.width && h == format->fmt.pix.height) {
                        pixelFormat = f->fourcc;
                        width = w;
                        height = h;
                    }
            }
            format->fmt.pix.width = width;
            format->fmt.pix.height = height;
            format->fmt.pix.pixelformat = pixelFormat;
            format->fmt.pix.bytesperline = pixelFormat == V4L2_PIX_FMT_RGB24 ? width * 3 + padding : width * 2;
            format->fmt.pix.sizeimage = uint32_t(imageSize());
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(arg);
            calls_.push_back({request, parm->parm.capture.timeperframe.numerator, parm->parm.capture.timeperframe.denominator});
            if (streaming) return fail(EBUSY);
            if (settableRate) interval = parm->parm.capture.timeperframe;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(arg);
            parm->parm.capture.capability = settableRate ? V4L2_CAP_TIMEPERFRAME : 0;
            parm->parm.capture.timeperframe = interval;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= formats.size()) return fail(EINVAL);
            const FakeFormat& f = formats[d->index];
            d->pixelformat = f.fourcc;
            std::strncpy(reinterpret_cast<char*>(d->description), f.description, sizeof d->description - 1);
            d->flags = f.emulated ? V4L2_FMT_FLAG_EMULATED : 0;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            const FakeFormat* f = find(s->pixel_format);
            if (f && f->stepwise) {
                if (s->index > 0) return fail(EINVAL);
                s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                s->stepwise = {f->sizes[0].first, f->sizes[1].first, f->step, f->sizes[0].second, f->sizes[1].second, f->step};
                return 0;
            }
            if (!f || s->index >= f->sizes.size()) return fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {f->sizes[s->index].first, f->sizes[s->index].second};
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            const FakeFormat* f = find(e->pixel_format);
            if (f && f->stepwise) {
                if (e->index > 0) return fail(EINVAL);
                e->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
                e->stepwise.min = {f->intervals[0].first, f->intervals[0].second};
                e->stepwise.max = {f->intervals[1].first, f->intervals[1].second};
                e->stepwise.step = {1, 1};
                return 0;
            }
            if (!f || e->index >= f->intervals.size()) return fail(EINVAL);
            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e->discrete = {f->intervals[e->index].first, f->intervals[e->index].second};
            return 0;
        }
        case VIDIOC_QUERY_EXT_CTRL:
        case VIDIOC_QUERYCTRL: {
            if (request == VIDIOC_QUERY_EXT_CTRL && !extendedControls) return fail(ENOTTY);
            uint32_t& id = request == VIDIOC_QUERY_EXT_CTRL ? static_cast<v4l2_query_ext_ctrl*>(arg)->id
                                                            : static_cast<v4l2_queryctrl*>(arg)->id;
            const FakeControl* c = nullptr;
            if (id & V4L2_CTRL_FLAG_NEXT_CTRL) {
                const uint32_t after = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
                for (const FakeControl& k : controls)
                    if (k.query.id > after && (!c || k.query.id < c->query.id)) c = &k;
            } else {
                c = findControl(id);
            }
            if (!c) return fail(EINVAL);
            if (request == VIDIOC_QUERY_EXT_CTRL) {
                *static_cast<v4l2_query_ext_ctrl*>(arg) = c->query;
            } else {
                auto* q = static_cast<v4l2_queryctrl*>(arg);
                *q = {};
                q->id = c->query.id;
                q->type = c->query.type;
                std::memcpy(q->name, c->query.name, sizeof q->name);
                q->minimum = int32_t(c->query.minimum);
                q->maximum = int32_t(c->query.maximum);
                q->step = int32_t(c->query.step);
                q->default_value = int32_t(c->query.default_value);
                q->flags = c->query.flags;
            }
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(arg);
            const FakeControl* c = findControl(m->id);
            if (!c || int64_t(m->index) < c->query.minimum || int64_t(m->index) > c->query.maximum) return fail(EINVAL);
            const std::size_t at = std::size_t(int64_t(m->index) - c->query.minimum);
            if (at >= c->menu.size() || c->menu[at].empty()) return fail(EINVAL);
            if (c->query.type == V4L2_CTRL_TYPE_INTEGER_MENU)
                m->value = std::stoll(c->menu[at]);
            else
                std::strncpy(reinterpret_cast<char*>(m->name), c->menu[at].c_str(), sizeof m->name - 1);
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* v = static_cast<v4l2_control*>(arg);
            const FakeControl* c = findControl(v->id);
            if (!c) return fail(EINVAL);
            v->value = c->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* v = static_cast<v4l2_control*>(arg);
            calls_.push_back({request, v->id, uint32_t(v->value)});
            lastControlFd = fd;
            for (FakeControl& c : controls)
                if (c.query.id == v->id) {
                    if (c.query.flags & V4L2_CTRL_FLAG_READ_ONLY) return fail(EACCES);
                    if (v->value < c.query.minimum || v->value > c.query.maximum) return fail(ERANGE);
                    c.value = v->value;
                    return 0;
                }
            return fail(EINVAL);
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
            const std::size_t line = pixelFormat == V4L2_PIX_FMT_RGB24 ? width * 3 : width * 2;
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = image.data() + y * (line + (pixelFormat == V4L2_PIX_FMT_RGB24 ? padding : 0));
                std::memset(row, nextValue, line);
                if (pixelFormat == V4L2_PIX_FMT_RGB24)
                    for (std::size_t x = 0; x < line; ++x) row[x] = uint8_t(nextValue + tint[x % 3]);
            }
            ++nextValue;
            buffer->bytesused = uint32_t(imageSize() - shortBy);
            return 0;
        }
        case VIDIOC_STREAMON:
            if (streamOnError) return fail(streamOnError);
            streaming = true;
            streamingFd = fd;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            queued.clear();  // every buffer comes back to the program
            return 0;
        default:
            return fail(ENOTTY);
        }
    }

private:
    // Packed YUV 4:2:2 to RGB by its brightness alone: enough to see which picture came.
    class GreyConverter : public engine::PixelConverter {
    public:
        // In YUYV the even bytes are brightness, so pixel `i` reads byte `2 * i` and copies it to
        // all three channels. A wrong format or a buffer that is too small is refused before
        // anything is written.
        bool toRgb24(const v4l2_format& source, const uint8_t* in, std::size_t inSize, uint8_t* out,
                     std::size_t outSize) override {
            const std::size_t pixels = std::size_t(source.fmt.pix.width) * source.fmt.pix.height;
            if (source.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV || inSize < pixels * 2 || outSize < pixels * 3) return false;
            for (std::size_t i = 0; i < pixels; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[2 * i];
            return true;
        }
    };

    // The pointer leads into `formats`, so it holds only while that vector is unchanged. The
    // caller already has the mutex.
    const FakeFormat* find(uint32_t fourcc) const {
        for (const FakeFormat& f : formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    }
    const FakeControl* findControl(uint32_t id) const {
        for (const FakeControl& c : controls)
            if (c.query.id == id) return &c;
        return nullptr;
    }
    // Follows the system call convention, so a failing case can set `errno` and return in one
    // statement.
    static int fail(int error) {
        errno = error;
        return -1;
    }

    std::mutex mutex_;
    std::vector<FakeCall> calls_;
    // Maps each open handle to its path, which `unplug` needs to find the handles of one device.
    std::map<int, std::string> open_;
    std::set<int> dead_;
    std::set<std::string> gone_;
    int nextFd_ = 40;
};

// A camera with two formats and the usual controls.
inline void giveFormatsAndControls(FakeCamera& camera) {
    camera.formats = {
        {V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {{640, 480}, {320, 240}, {160, 120}, {80, 60}}, {{1, 30}, {1, 15}, {1, 5}}},
        {V4L2_PIX_FMT_RGB24, "RGB3", {{320, 240}}, {{1, 30}}},
        {V4L2_PIX_FMT_BGR24, "BGR3", {{320, 240}}, {{1, 30}}, true},  // made up by libv4l2: not offered
    };
    // Gain is inactive and Hue disabled, to give callers both flags to deal with; the empty texts
    // of Auto Exposure make items 1 and 2 gaps.
    camera.controls = {
        fakeControl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
        fakeControl(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50),
        fakeControl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1),
        fakeControl(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1, 0,
                    {"Disabled", "50 Hz", "60 Hz"}),
        fakeControl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3, 0,
                    {"Manual Mode", "", "", "Aperture Priority Mode"}),
        fakeControl(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 100, 1, 0, V4L2_CTRL_FLAG_INACTIVE),
        fakeControl(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -180, 180, 1, 0, V4L2_CTRL_FLAG_DISABLED),
    };
    // The current values differ from the defaults, as on a camera someone has set up.
    camera.controls[0].value = 200;
    // These assignments go by position, so reordering the list above would change other controls.
    // Index 3 is the power line frequency, whose value 2 is "60 Hz" against a default of "50 Hz".
    camera.controls[1].value = 70;
    camera.controls[3].value = 2;
}

}  // namespace plx::test
