// Wave devices on PortAudio: the default capture and playback devices, 8-bit unsigned
// mono at 8000 samples/s. PortAudio's capture callback only copies into a ring; the
// device's own pump thread moves the ring into the armed buffers and reports them, so a
// slow client or a busy machine never makes the real-time callback wait. Played buffers
// are reported on PortAudio's callback thread; stop, reset and close report on the thread
// making that call. The sound system is opened on the first device call, not before.
#pragma once

#include "platform/wave/capture_ring.h"
#include "platform/wave/queued_backend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct PaStreamCallbackTimeInfo;

namespace plx::wave {

class PortAudioWave : public QueuedBackend {
public:
    // Playback latency asked of PortAudio, in seconds; 0 keeps the chosen default.
    explicit PortAudioWave(double outputLatency = 0);
    ~PortAudioWave() override;
    int inDeviceCount() override;
    int outDeviceCount() override;

    // Recorded bytes the ring had no room for, and output underflows the sound system
    // reported, since this device object was made.
    std::uint64_t captureLost() const { return ring_.lost() + inputOverflows_.load(); }
    std::uint64_t outputUnderflows() const { return outputUnderflows_.load(); }

    // Two seconds of sound at 8000 bytes/s.
    using Ring = CaptureRing<16384>;

protected:
    int deviceCount(bool input) override;
    int checkFormat(bool input, int device, const Format& format) override;
    int streamOpen(Device& d, int device, const Format& format) override;
    int streamStart(Device& d) override;
    int streamStop(Device& d) override;
    void streamClose(Device& d) override;

private:
    // PortAudio's callbacks (real-time context); user data is the device object.
    static int captureCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                               unsigned long flags, void* user);
    static int playbackCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                                unsigned long flags, void* user);
    bool ensureInitialized();
    void startPump();
    void stopPump();
    void pumpOnce();

    Ring ring_;
    std::atomic<std::uint64_t> inputOverflows_{0};
    std::atomic<std::uint64_t> outputUnderflows_{0};
    bool initialized_ = false;
    double outputLatency_;
    std::mutex pumpLock_;
    std::condition_variable pumpWake_;
    bool pumpStop_ = false;
    std::thread pump_;
};

}  // namespace plx::wave
