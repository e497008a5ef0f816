// A source of 160 x 120 RGB24 frames: a V4L2 camera or the synthetic test pattern.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace plx::engine {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual std::string name() const = 0;
    // Gets the device ready to deliver frames. 0 when ready; EBUSY when another program
    // holds it; another errno value when it failed otherwise.
    virtual int start() = 0;
    // False when the device delivers a picture format that cannot be turned into frames.
    virtual bool formatUsable() const { return true; }
    // Waits at most `timeout` for the next picture and writes it as one frame
    // (kFrameBytes bytes). False when none came in time or reading failed.
    virtual bool nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) = 0;
    virtual void stop() = 0;
};

// Picks the source from the engine's own environment settings:
//   PLXENG_SOURCE=pattern   the synthetic test pattern
//   PLXENG_SOURCE=camera    (or unset) a V4L2 camera: PLXENG_DEVICE names the device file,
//                           otherwise the first capture device among /dev/video0..63.
// Returns nullptr when there is none.
std::unique_ptr<CaptureSource> connectSource();

class V4l2Ops;
V4l2Ops& libv4l2Ops();

std::unique_ptr<CaptureSource> makePatternSource();
// Opens a camera device file; nullptr when it is not a V4L2 capture device.
std::unique_ptr<CaptureSource> openCamera(const std::string& path, V4l2Ops& ops = libv4l2Ops());

}  // namespace plx::engine
