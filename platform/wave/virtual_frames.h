// An in-process frame device for tests: frames are recorded and played only when the
// test says so, on the test's thread.
#pragma once

#include "platform/wave/frame_device.h"

#include <deque>
#include <mutex>
#include <vector>

namespace plx::wave {

class VirtualFrames : public FrameDevice {
public:
    int openCapture(std::function<void()> onFrame) override;
    void closeCapture() override;
    int framesWaiting() override;
    bool takeFrame(std::int16_t* out) override;
    int openPlayback() override;
    int play(const std::int16_t* samples, int count) override;
    int queuedSamples() override;
    void closePlayback() override;

    void setOpenFailure(int captureCode, int playbackCode);
    // One frame recorded while capture is open (dropped otherwise); runs onFrame.
    bool record(const std::vector<std::int16_t>& frame);
    // The sound system takes up to n queued samples; returns them.
    std::vector<std::int16_t> drain(std::size_t n);
    bool captureOpen();
    bool playbackOpen();
    int playbackOpens();

private:
    std::mutex lock_;
    int failCapture_ = 0, failPlayback_ = 0;
    bool captureOpen_ = false, playbackOpen_ = false;
    int playbackOpens_ = 0;
    std::function<void()> onFrame_;
    std::deque<std::vector<std::int16_t>> frames_;
    std::deque<std::int16_t> queued_;
};

}  // namespace plx::wave
