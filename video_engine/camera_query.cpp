/*
 * Asks Linux V4L2 devices what they can do and sets their controls, with the device calls going
 * through V4l2Ops. listCameras opens each node briefly, while a CameraQuery keeps one descriptor
 * from constructor to destructor; if that open failed, formats and controls return empty lists and
 * setControl returns false. Lists are read by raising an index, or by asking for the next control,
 * until the driver reports an error. formats calls intervals for each size it reports, and
 * setControl shares setDeviceControl with applyControls, which works on a descriptor the caller
 * supplies.
 */
#include "video_engine/camera_query.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace plx::engine {

namespace {

// Sizes and rates offered within a camera's stepwise or continuous ranges.
constexpr uint32_t kCommonSizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480},
                                        {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
constexpr uint32_t kCommonRates[] = {60, 30, 25, 20, 15, 10, 5};
constexpr std::size_t kMostItems = 64;  // a driver that lists without end stops here

std::string text(const uint8_t* chars, std::size_t size) {
    const char* c = reinterpret_cast<const char*>(chars);
    return std::string(c, strnlen(c, size));
}

// Steps count from min, not from zero: with min 32 and step 16, 640 passes because 608 is 38
// steps. A step of 0 or 1 allows each value in the range and keeps the remainder from dividing by
// zero.
bool inStep(uint32_t v, uint32_t min, uint32_t max, uint32_t step) {
    return v >= min && v <= max && (step <= 1 || (v - min) % step == 0);
}

// a/b < c/d for seconds a frame.
bool shorter(const FrameInterval& x, const FrameInterval& y) {
    // Cross-multiplying avoids rounding, and the 64-bit products cannot overflow. 1/30 is shorter
    // than 1/15 because 15 < 30; equal intervals give false.
    return uint64_t(x.numerator) * y.denominator < uint64_t(y.numerator) * x.denominator;
}

bool supportedControlType(uint32_t type) {
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
    case V4L2_CTRL_TYPE_BOOLEAN:
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
    case V4L2_CTRL_TYPE_BUTTON: return true;
    default: return false;
    }
}

}  // namespace

std::string fourccText(uint32_t f) {
    // The lowest byte is the first character. The top bit of the last byte is V4L2's big-endian
    // mark, not text, so 0x7F removes it.
    std::string s{char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF), char((f >> 24) & 0x7F)};
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<CameraEntry> listCameras(V4l2Ops& ops) {
    std::vector<CameraEntry> cameras;
    for (const std::string& path : ops.devicePaths()) {
        const int fd = ops.open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) continue;
        v4l2_capability caps{};
        if (xioctl(ops, fd, VIDIOC_QUERYCAP, &caps) == 0) {
            // capabilities can describe the whole device with all its nodes; device_caps covers
            // just this node, so a camera's metadata node is not taken for a capture node.
            const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            if ((device & V4L2_CAP_VIDEO_CAPTURE) && (device & V4L2_CAP_STREAMING)) {
                std::string name = text(caps.card, sizeof caps.card);
                cameras.push_back({path, name.empty() ? path : name});
            }
        }
        ops.close(fd);
    }
    return cameras;
}

CameraQuery::CameraQuery(V4l2Ops& ops, const std::string& path) : ops_(ops) {
    fd_ = ops_.open(path.c_str(), O_RDWR | O_NONBLOCK);
}

CameraQuery::~CameraQuery() {
    if (fd_ >= 0) ops_.close(fd_);
}

std::vector<FrameInterval> CameraQuery::intervals(uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<FrameInterval> out;
    v4l2_frmivalenum e{};
    e.pixel_format = fourcc;
    e.width = width;
    e.height = height;
    for (e.index = 0; out.size() < kMostItems && xioctl(ops_, fd_, VIDIOC_ENUM_FRAMEINTERVALS, &e) == 0; ++e.index) {
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (e.discrete.numerator && e.discrete.denominator) out.push_back({e.discrete.numerator, e.discrete.denominator});
            continue;
        }
        const FrameInterval lo{e.stepwise.min.numerator, e.stepwise.min.denominator};
        const FrameInterval hi{e.stepwise.max.numerator, e.stepwise.max.denominator};
        if (!lo.numerator || !lo.denominator || !hi.numerator || !hi.denominator) break;
        out.push_back(lo);
        // The ends are added separately, and the strict comparison keeps a common rate from
        // repeating them: a range of 1/30 to 1/5 gives 1/30, 1/25, 1/20, 1/15, 1/10, 1/5.
        for (uint32_t rate : kCommonRates) {
            const FrameInterval r{1, rate};
            if (shorter(lo, r) && shorter(r, hi)) out.push_back(r);
        }
        out.push_back(hi);
        break;  // a range is the only entry
    }
    return out;
}

std::vector<PixelFormatInfo> CameraQuery::formats() {
    std::vector<PixelFormatInfo> out;
    if (fd_ < 0) return out;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (d.index = 0; out.size() < kMostItems && xioctl(ops_, fd_, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
        if (d.flags & V4L2_FMT_FLAG_EMULATED) continue;
        PixelFormatInfo f;
        f.fourcc = d.pixelformat;
        f.description = text(d.description, sizeof d.description);
        f.compressed = d.flags & V4L2_FMT_FLAG_COMPRESSED;
        v4l2_frmsizeenum s{};
        s.pixel_format = d.pixelformat;
        for (s.index = 0; f.sizes.size() < kMostItems && xioctl(ops_, fd_, VIDIOC_ENUM_FRAMESIZES, &s) == 0; ++s.index) {
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.sizes.push_back({s.discrete.width, s.discrete.height, intervals(d.pixelformat, s.discrete.width, s.discrete.height)});
                continue;
            }
            const v4l2_frmsize_stepwise& w = s.stepwise;
            std::vector<std::pair<uint32_t, uint32_t>> picks{{w.min_width, w.min_height}};
            for (const auto& c : kCommonSizes)
                if (inStep(c[0], w.min_width, w.max_width, w.step_width) && inStep(c[1], w.min_height, w.max_height, w.step_height))
                    picks.emplace_back(c[0], c[1]);
            picks.emplace_back(w.max_width, w.max_height);
            // unique drops only neighbours, so the sort must come first. Duplicates arise when an
            // end of the range is itself a common size, such as 160x120.
            std::sort(picks.begin(), picks.end());
            picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
            for (const auto& [wd, ht] : picks)
                if (wd && ht) f.sizes.push_back({wd, ht, intervals(d.pixelformat, wd, ht)});
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<ControlInfo> CameraQuery::controls() {
    std::vector<ControlInfo> out;
    if (fd_ < 0) return out;
    v4l2_query_ext_ctrl q{};
    // With this flag the driver returns the first control whose id is above the given one, so
    // starting from 0 finds the first.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    bool extended = true;
    if (xioctl(ops_, fd_, VIDIOC_QUERY_EXT_CTRL, &q) == -1) {
        if (errno != ENOTTY) return out;
        extended = false;  // an older driver: the plain query lists the same way
    }
    // In extended mode q already holds a control at the top of each pass and the next is fetched
    // at the bottom; in plain mode the fetch is at the top. The guard ends the walk after 256
    // passes.
    for (std::size_t guard = 0; guard < 4 * kMostItems; ++guard) {
        if (!extended) {
            v4l2_queryctrl old{};
            old.id = q.id;
            if (xioctl(ops_, fd_, VIDIOC_QUERYCTRL, &old) == -1) break;
            q = {};
            q.id = old.id;
            q.type = old.type;
            std::memcpy(q.name, old.name, sizeof old.name);
            q.minimum = old.minimum;
            q.maximum = old.maximum;
            q.step = uint64_t(old.step);
            q.default_value = old.default_value;
            q.flags = old.flags;
        }
        if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) && supportedControlType(q.type)) {
            ControlInfo c;
            c.id = q.id;
            c.type = q.type;
            c.name = text(reinterpret_cast<const uint8_t*>(q.name), sizeof q.name);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            c.step = q.step ? int64_t(q.step) : 1;
            c.defaultValue = q.default_value;
            c.readOnly = q.flags & V4L2_CTRL_FLAG_READ_ONLY;
            c.inactive = q.flags & V4L2_CTRL_FLAG_INACTIVE;
            // Buttons, write-only controls and failed reads keep the default as their value.
            c.value = int32_t(c.defaultValue);
            if (q.type != V4L2_CTRL_TYPE_BUTTON && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
                v4l2_control v{};
                v.id = q.id;
                if (xioctl(ops_, fd_, VIDIOC_G_CTRL, &v) == 0) c.value = v.value;
            }
            if (q.type == V4L2_CTRL_TYPE_MENU || q.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
                // The index is stored with each entry, so a gap does not shift the rest: if only 1
                // and 3 of 0 to 3 exist, the menu holds 1 and 3.
                for (int64_t i = q.minimum; i <= q.maximum && c.menu.size() < kMostItems; ++i) {
                    v4l2_querymenu m{};
                    m.id = q.id;
                    m.index = uint32_t(i);
                    if (xioctl(ops_, fd_, VIDIOC_QUERYMENU, &m) == -1) continue;  // a gap in the menu
                    c.menu.push_back({i, q.type == V4L2_CTRL_TYPE_MENU ? text(m.name, sizeof m.name)
                                                                        : std::to_string(m.value)});
                }
            }
            out.push_back(std::move(c));
        }
        // The driver has put the plain id into q, so the flag must be set again, or the next query
        // would return the same control.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        if (extended && xioctl(ops_, fd_, VIDIOC_QUERY_EXT_CTRL, &q) == -1) break;
    }
    return out;
}

bool CameraQuery::setControl(uint32_t id, int32_t value) { return fd_ >= 0 && setDeviceControl(ops_, fd_, id, value); }

bool setDeviceControl(V4l2Ops& ops, int fd, uint32_t id, int32_t value) {
    // A driver may clamp the value to its range, so true means the request was accepted, not that
    // exactly this value is in force.
    v4l2_control c{id, value};
    if (xioctl(ops, fd, VIDIOC_S_CTRL, &c) == -1) {
        logV4l2Failure("VIDIOC_S_CTRL", errno);
        return false;
    }
    return true;
}

void applyControls(V4l2Ops& ops, int fd, const std::map<uint32_t, int32_t>& controls) {
    // Results are ignored so that one refused control does not stop the others. The map gives
    // ascending ids, whatever order they were added in.
    for (const auto& [id, value] : controls) setDeviceControl(ops, fd, id, value);
}

}  // namespace plx::engine
