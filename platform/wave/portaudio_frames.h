// Frame devices on PortAudio (see frame_device.h).
#pragma once

#include "platform/wave/capture_ring.h"
#include "platform/wave/frame_device.h"

#include <atomic>
#include <mutex>
#include <thread>

struct PaStreamCallbackTimeInfo;
typedef void PaStream;

namespace plx::wave {

class PortAudioFrames : public FrameDevice {
public:
    PortAudioFrames() = default;
    ~PortAudioFrames() override;
    int openCapture(std::function<void()> onFrame) override;
    void closeCapture() override;
    int framesWaiting() override;
    bool takeFrame(std::int16_t* out, std::int64_t* lastSampleNs = nullptr) override;
    int openPlayback() override;
    int play(const std::int16_t* samples, int count) override;
    int queuedSamples() override;
    void closePlayback() override;
    void setPlayedTap(PlayedFrames tap, void* user) override;

    std::uint64_t captureLost() const { return captureLost_.load(); }
    std::uint64_t playbackShort() const { return playbackShort_.load(); }

    using Ring = CaptureRing<65536>;  // about a second of either direction

private:
    static int playbackCallback(const void* input, void* output, unsigned long frames,
                                const PaStreamCallbackTimeInfo* time, unsigned long flags, void* user);
    bool ensureInitialized();
    void stopReader();

    std::mutex control_;
    bool initialized_ = false;
    PaStream* in_ = nullptr;
    PaStream* out_ = nullptr;    // kept stopped between uses: opening one costs tens of ms
    bool outRunning_ = false;
    std::thread reader_;
    std::atomic<bool> readerStop_{false};
    std::function<void()> onFrame_;
    Ring captured_;
    CaptureRing<8192> stamps_;  // each captured frame's read time, pushed before the frame
    Ring queued_;
    std::atomic<std::uint64_t> captureLost_{0};
    std::atomic<std::uint64_t> playbackShort_{0};  // callbacks that found less than they needed mid-sound
    std::uint64_t leadIn_ = 0;  // silence before the first sound; set while stopped, then the callback's
    std::int64_t heardAfterNs_ = 0;  // the stream's output latency; set while stopped
    std::atomic<PlayedFrames> tap_{nullptr};
    std::atomic<void*> tapUser_{nullptr};
};

}  // namespace plx::wave
