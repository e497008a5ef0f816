// A source of 160 x 120 RGB24 frames: a V4L2 camera or the synthetic test pattern.
#pragma once

#include "video_engine/engine_settings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plx::engine {

enum class NextFrame {
    Frame,    // a frame was written
    Nothing,  // none came in time, or this picture was damaged
    Lost,     // the device went away (unplugged): no frame will come again
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual std::string name() const = 0;
    // The device file of a camera; empty for the test pattern.
    virtual std::string path() const { return {}; }
    // Gets the device ready to deliver frames. 0 when ready; EBUSY when another program
    // holds it; another errno value when it failed otherwise.
    virtual int start() = 0;
    // False when the device delivers a picture format that cannot be turned into frames.
    // May turn false while capturing (the first picture cannot be converted).
    virtual bool formatUsable() const { return true; }
    // Waits at most `timeout` for the next picture and writes it as one frame
    // (kFrameBytes bytes).
    virtual NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) = 0;
    virtual void stop() = 0;
    // Sets a camera control on the open device, from the window thread while the capture
    // thread reads; false when refused or there are no controls.
    virtual bool setControl(uint32_t /*id*/, int32_t /*value*/) { return false; }

    // The larger picture of calls between two copies: while wanted, each frame also leaves
    // the same picture at 640 x 480 (320 x 240 from a camera that gives less), which
    // largePicture() hands over right after nextFrame() answered Frame.
    void setWantLarge(bool on) { wantLarge_ = on; }
    bool wantLarge() const { return wantLarge_; }
    virtual bool largePicture(std::vector<uint8_t>& /*rgb*/, int& /*width*/, int& /*height*/) { return false; }

private:
    std::atomic<bool> wantLarge_{false};
};

// The larger picture's size for a camera picture of width x height.
inline void largeSizeFor(int width, int height, int& outWidth, int& outHeight) {
    const bool full = width >= 640 && height >= 480;
    outWidth = full ? 640 : 320;
    outHeight = full ? 480 : 240;
}

class V4l2Ops;

// The source the choice names (see engine_settings.h); nullptr when there is none. A
// camera is started in `format` when one is chosen, with `controls` set on it.
std::unique_ptr<CaptureSource> connectSource(const SourceChoice& choice, V4l2Ops& ops, const CaptureFormat& format = {},
                                             const std::map<uint32_t, int32_t>& controls = {});

std::unique_ptr<CaptureSource> makePatternSource();
// Opens a camera device file; nullptr when it is not a V4L2 capture device.
std::unique_ptr<CaptureSource> openCamera(const std::string& path, V4l2Ops& ops, const CaptureFormat& format = {},
                                          const std::map<uint32_t, int32_t>& controls = {});

}  // namespace plx::engine
