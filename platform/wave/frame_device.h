// Sound in frames of 20 ms, 16-bit mono at 16000 samples/s, for wideband speech: capture
// read a period at a time by the device's own thread into a ring of whole frames, and
// playback from a ring that the sound system's callback drains. Beside the waveform
// devices of wave.h, which keep their 8-bit, 8000 samples/s buffers; a program uses one
// or the other for a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace plx::wave {

inline constexpr int kFrameRate = 16000;
inline constexpr int kFrameSamples = 320;  // 20 ms

// What playback handed to the sound system, for an echo canceller: every chunk in play
// order, silence included, with the steady-clock time (ns) its first sample is heard.
// Runs in the device's real-time context: copy and return.
using PlayedFrames = void (*)(void* user, const std::int16_t* samples, std::size_t n, std::int64_t heardAtNs);

class FrameDevice {
public:
    virtual ~FrameDevice() = default;

    // Opens and starts the default capture device; kOk (0) or a result code of wave.h.
    // onFrame runs on the device's thread after each frame is complete: keep it short.
    virtual int openCapture(std::function<void()> onFrame) = 0;
    virtual void closeCapture() = 0;
    virtual int framesWaiting() = 0;
    // Takes the oldest complete frame (kFrameSamples samples); false when none waits.
    // lastSampleNs, when given, gets the steady-clock time its last sample was recorded.
    virtual bool takeFrame(std::int16_t* out, std::int64_t* lastSampleNs = nullptr) = 0;

    // Opens and starts the default playback device (silence until sound is queued).
    virtual int openPlayback() = 0;
    // Queues sound to play after what is queued; returns the samples taken (all of them
    // unless the queue of about a second is full).
    virtual int play(const std::int16_t* samples, int count) = 0;
    // Samples queued and not yet taken by the sound system.
    virtual int queuedSamples() = 0;
    // Stops once what the sound system holds has played; what is still queued is dropped.
    virtual void closePlayback() = 0;

    // Set while playback is closed; null stops it.
    virtual void setPlayedTap(PlayedFrames tap, void* user) = 0;
};

// PortAudio's default devices. The sound system is opened on first use.
std::unique_ptr<FrameDevice> makeSystemFrameDevice();

}  // namespace plx::wave
