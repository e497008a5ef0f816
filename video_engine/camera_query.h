// What a camera offers, as V4L2 enumerates it: its capture formats with their sizes and
// frame intervals, and its controls. Opens its own handle on the device file.
#pragma once

#include "video_engine/engine_settings.h"
#include "video_engine/v4l2_ops.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plx::engine {

struct FrameInterval {
    uint32_t numerator = 0, denominator = 0;  // seconds a frame
};

struct FrameSize {
    uint32_t width = 0, height = 0;
    std::vector<FrameInterval> intervals;
};

struct PixelFormatInfo {
    uint32_t fourcc = 0;
    std::string description;
    bool compressed = false;
    std::vector<FrameSize> sizes;
};

struct ControlMenuItem {
    int64_t index = 0;
    std::string name;
};

struct ControlInfo {
    uint32_t id = 0;
    uint32_t type = 0;  // V4L2_CTRL_TYPE_*
    std::string name;
    int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    int32_t value = 0;
    bool readOnly = false, inactive = false;
    std::vector<ControlMenuItem> menu;
};

struct CameraEntry {
    std::string path, name;
};

// The capture cameras there are now, with the names they report.
std::vector<CameraEntry> listCameras(V4l2Ops& ops);

std::string fourccText(uint32_t fourcc);

class CameraQuery {
public:
    CameraQuery(V4l2Ops& ops, const std::string& path);
    ~CameraQuery();
    CameraQuery(const CameraQuery&) = delete;
    CameraQuery& operator=(const CameraQuery&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The camera's own formats (not the ones libv4l2 makes up by converting).
    std::vector<PixelFormatInfo> formats();
    std::vector<ControlInfo> controls();
    bool setControl(uint32_t id, int32_t value);

private:
    std::vector<FrameInterval> intervals(uint32_t fourcc, uint32_t width, uint32_t height);

    V4l2Ops& ops_;
    int fd_ = -1;
};

// Sets each stored control value on an open device; values it refuses are skipped.
void applyControls(V4l2Ops& ops, int fd, const std::map<uint32_t, int32_t>& controls);
// Sets one control on an open device; a refusal is logged and answers false.
bool setDeviceControl(V4l2Ops& ops, int fd, uint32_t id, int32_t value);

}  // namespace plx::engine
