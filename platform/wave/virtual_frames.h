// An in-process frame device for tests: frames are recorded and played only when the
// test says so, on the test's thread, at the steady clock's time or at one the test gives.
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
    bool takeFrame(std::int16_t* out, std::int64_t* lastSampleNs = nullptr) override;
    int openPlayback() override;
    int play(const std::int16_t* samples, int count) override;
    int queuedSamples() override;
    void closePlayback() override;
    void setPlayedTap(PlayedFrames tap, void* user) override;

    void setOpenFailure(int captureCode, int playbackCode);
    // One frame recorded while capture is open (dropped otherwise), its last sample at
    // lastSampleNs (steady clock; now when negative); runs onFrame.
    bool record(const std::vector<std::int16_t>& frame, std::int64_t lastSampleNs = -1);
    // The sound system takes up to n queued samples and plays n, silence after them, the
    // first heard at heardAtNs (now when negative); returns the queued ones.
    std::vector<std::int16_t> drain(std::size_t n, std::int64_t heardAtNs = -1);
    bool captureOpen();
    bool playbackOpen();
    int playbackOpens();

private:
    std::mutex lock_;
    int failCapture_ = 0, failPlayback_ = 0;
    bool captureOpen_ = false, playbackOpen_ = false;
    int playbackOpens_ = 0;
    std::function<void()> onFrame_;
    struct Recorded {
        std::vector<std::int16_t> samples;
        std::int64_t lastSampleNs;
    };
    std::deque<Recorded> frames_;
    PlayedFrames tap_ = nullptr;
    void* tapUser_ = nullptr;
    std::deque<std::int16_t> queued_;
};

}  // namespace plx::wave
