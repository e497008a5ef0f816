// Wave devices on PortAudio: the default capture and playback devices, 8-bit unsigned
// mono at 8000 samples/s. The device's own reader thread reads capture a period at a time
// into a ring and moves the ring into the armed buffers and reports them; a client that
// takes its blocks late only leaves them waiting in its own queue. Played
// buffers are reported on PortAudio's callback thread; stop, reset and close report on the
// thread making that call. The sound system is opened on the first device call, not before.
// Opening a stream through a sound server costs tens of milliseconds, and a playback device
// is opened again at the start of every stretch of speech: a closed playback stream is kept
// stopped and used again by the next open of the same device, and a format once accepted
// is not asked about again.
#pragma once

#include "platform/wave/capture_ring.h"
#include "platform/wave/queued_backend.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>


struct PaStreamCallbackTimeInfo;
typedef void PaStream;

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
    // Streams opened on the sound system since this device object was made.
    std::uint64_t streamsOpened() const { return streamsOpened_; }

    // Frames of one capture period (40 ms): a block handed to the caller should be a whole
    // number of them, or its last part waits for the next period.
    static constexpr unsigned long kCaptureFrames = 320;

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
    // PortAudio's playback callback (real-time context); user data is the device object.
    static int playbackCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                                unsigned long flags, void* user);
    bool ensureInitialized();
    void startReader(PaStream* stream);
    void stopReader();
    void pumpOnce();

    void closeParked();

    Ring ring_;
    std::atomic<std::uint64_t> inputOverflows_{0};
    std::atomic<std::uint64_t> outputUnderflows_{0};
    bool initialized_ = false;
    double outputLatency_;
    std::atomic<bool> readerStop_{false};
    std::thread reader_;
    // The device index each direction's format was accepted for (-1: none yet).
    int formatAccepted_[2] = {-1, -1};
    int outIndex_ = -1;           // the device the open playback stream plays on
    void* parked_ = nullptr;      // a stopped playback stream kept for the next open
    bool outFaulted_ = false;     // the open playback stream failed to start or stop: not kept
    int parkedIndex_ = -1;
    std::uint64_t streamsOpened_ = 0;
    // Silence still to play before the first buffer of a started playback stream; set
    // while the stream is stopped, then used by its callback only.
    std::uint64_t leadIn_ = 0;
};

}  // namespace plx::wave
