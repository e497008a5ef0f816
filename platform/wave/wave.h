// A small waveform-audio interface in the shape the audio library needs: devices that
// take caller-owned buffers, fill or play them in order and report each one finished
// through a completion callback. Backends: PortAudio (real devices) and a virtual one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plx::wave {

// Result codes. The numbers are the classic ones callers pass on unchanged.
inline constexpr int kOk = 0;
inline constexpr int kError = 1;           // unspecified device failure
inline constexpr int kAllocated = 4;       // device already allocated
inline constexpr int kInvalidHandle = 5;
inline constexpr int kNoDriver = 6;
inline constexpr int kNoMemory = 7;
inline constexpr int kInvalidParam = 11;
inline constexpr int kBadFormat = 32;
inline constexpr int kStillPlaying = 33;   // buffers still queued
inline constexpr int kUnprepared = 34;     // buffer not prepared

// Completion messages.
inline constexpr std::uint32_t kOutOpen = 0x3BB;
inline constexpr std::uint32_t kOutClose = 0x3BC;
inline constexpr std::uint32_t kOutDone = 0x3BD;
inline constexpr std::uint32_t kInOpen = 0x3BE;
inline constexpr std::uint32_t kInClose = 0x3BF;
inline constexpr std::uint32_t kInData = 0x3C0;

// Header flags, set by the device.
inline constexpr std::uint32_t kDone = 0x01;
inline constexpr std::uint32_t kPrepared = 0x02;
inline constexpr std::uint32_t kInQueue = 0x10;

inline constexpr int kMapper = -1;  // device id: let the backend pick its default device

struct Format {
    std::uint16_t tag = 1;  // PCM
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSecond = 8000;
    std::uint32_t averageBytesPerSecond = 8000;
    std::uint16_t blockAlign = 1;
    std::uint16_t bitsPerSample = 8;
};

// A buffer handed to a device. The client owns it and fills data, bufferLength, user,
// flags and loops; the device sets bytesRecorded and the flags. next and reserved belong
// to the device while the buffer is queued.
struct Header {
    std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::uintptr_t user = 0;
    std::uint32_t flags = 0;
    std::uint32_t loops = 0;
    Header* next = nullptr;
    std::uintptr_t reserved = 0;
};

// Runs in the device's completion context: keep it short, make no device calls in it.
// header is null for open and close messages.
using Callback = void (*)(std::int32_t handle, std::uint32_t message, std::uintptr_t instance, Header* header);

// What a playback device handed to the sound system, for an echo canceller: every chunk in
// play order, silence included, with the steady-clock time (ns) its first sample is heard.
// Runs in the device's real-time context: copy and return.
using PlayedTap = void (*)(void* user, const std::uint8_t* samples, std::size_t n, std::int64_t heardAtNs);

class Backend {
public:
    virtual ~Backend() = default;

    virtual int inDeviceCount() = 0;
    // queryOnly: only asks whether the format can be done; no handle, no callback.
    virtual int openIn(std::int32_t* handle, int device, const Format& format, Callback callback,
                       std::uintptr_t instance, bool queryOnly) = 0;
    virtual int prepareIn(std::int32_t handle, Header* header) = 0;
    virtual int unprepareIn(std::int32_t handle, Header* header) = 0;
    virtual int addBuffer(std::int32_t handle, Header* header) = 0;
    virtual int startIn(std::int32_t handle) = 0;
    // Hands back the buffer being filled with what it holds.
    virtual int stopIn(std::int32_t handle) = 0;
    // Hands back every armed buffer, empty ones with 0 bytes recorded.
    virtual int resetIn(std::int32_t handle) = 0;
    virtual int closeIn(std::int32_t handle) = 0;

    virtual int outDeviceCount() = 0;
    virtual int openOut(std::int32_t* handle, int device, const Format& format, Callback callback,
                        std::uintptr_t instance, bool queryOnly) = 0;
    virtual int prepareOut(std::int32_t handle, Header* header) = 0;
    virtual int unprepareOut(std::int32_t handle, Header* header) = 0;
    virtual int write(std::int32_t handle, Header* header) = 0;
    // Stops at once and hands back every queued buffer as finished.
    virtual int resetOut(std::int32_t handle) = 0;
    virtual int closeOut(std::int32_t handle) = 0;

    // Set while no device is open. Backends without one never call it.
    virtual void setPlayedTap(PlayedTap, void*) {}
};

// The steady clock in nanoseconds, the time base of played taps.
std::int64_t steadyNs();

// The system's devices (PortAudio). The sound system is opened on first use of a device,
// not here.
std::unique_ptr<Backend> makeSystemBackend();

}  // namespace plx::wave
