#include "audio/wideband.h"

#include "audio/capture_processing.h"
#include "audio/plx_audio_wideband.h"
#include "platform/wave/frame_device.h"
#include "platform/wave/wave.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace plx::audio::wideband {

namespace {

// On the device's real-time thread: what the speaker plays, for the echo canceller.
void played(void* user, const std::int16_t* samples, std::size_t n, std::int64_t heardAtNs) {
    static_cast<CaptureProcessing*>(user)->reference().write(samples, n, heardAtNs);
}

struct State {
    std::mutex lock;  // the program's calls against each other; the device has its own
    CaptureProcessing processing{wave::kFrameRate};  // before the device whose tap reaches it
    std::atomic<bool> lastVoice{true};                // of the frame get() last returned
    std::unique_ptr<wave::FrameDevice> system;
    wave::FrameDevice* test = nullptr;
    bool inOpen = false, outOpen = false;
    std::once_flag eventMade;
    std::atomic<int> eventFd{-1};

    wave::FrameDevice& device() {
        if (test) return *test;
        if (!system) {
            system = wave::makeSystemFrameDevice();
            system->setPlayedTap(&played, &processing);
        }
        return *system;
    }
    ~State() {
        system.reset();  // its reader thread raises the event: gone before the descriptor
        if (const int fd = eventFd.load(); fd >= 0) ::close(fd);
    }
};

State& state() {
    static State s;
    return s;
}

// On the device's thread: a frame is complete. Writing the counter never blocks.
void raise() {
    if (const int fd = state().eventFd.load(std::memory_order_acquire); fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}

void clear(int fd) {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
}

std::int32_t noDevice(int code) { return code == wave::kNoDriver ? PLX_AUDIO_NO_DEVICE : code; }

}  // namespace

std::int32_t initIn() {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.inOpen) return wave::kAllocated;
    s.processing.startSession();
    const int r = s.device().openCapture(&raise);
    if (r != wave::kOk) return noDevice(r);
    s.inOpen = true;
    return 0;
}

std::int32_t get(std::int16_t* frame) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!s.inOpen || !frame) return 0;
    const int fd = s.eventFd.load();
    std::int64_t lastSampleNs = 0;
    if (!s.device().takeFrame(frame, &lastSampleNs)) {
        if (fd >= 0) clear(fd);
        return 0;
    }
    // Cleaned up as it is taken, against what played while it was recorded: the frame's
    // own time comes from the device, however long it waited.
    s.lastVoice.store(s.processing.block(frame, PLX_AUDIO_WIDEBAND_SAMPLES, lastSampleNs));
    // Cleared before looking again: a frame completed in between raises it anew.
    if (fd >= 0 && s.device().framesWaiting() == 0) {
        clear(fd);
        if (s.device().framesWaiting() > 0) raise();
    }
    return PLX_AUDIO_WIDEBAND_SAMPLES;
}

std::int32_t status() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.inOpen ? s.device().framesWaiting() : 0;
}

std::int32_t event() {
    State& s = state();
    std::call_once(s.eventMade, [&s] {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        s.eventFd.store(fd, std::memory_order_release);
        std::lock_guard guard(s.lock);
        if (fd >= 0 && s.inOpen && s.device().framesWaiting() > 0) raise();
    });
    return s.eventFd.load();
}

std::int32_t closeIn() {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!s.inOpen) return wave::kInvalidHandle;
    s.device().closeCapture();
    s.inOpen = false;
    if (const int fd = s.eventFd.load(); fd >= 0) clear(fd);
    return 0;
}

std::int32_t initOut() {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.outOpen) return wave::kAllocated;
    const int r = s.device().openPlayback();
    if (r != wave::kOk) return noDevice(r);
    s.outOpen = true;
    return 0;
}

std::int32_t set(const std::int16_t* samples, std::int32_t count) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!s.outOpen) return 0;
    return s.device().play(samples, count);
}

std::int32_t statusOut() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.outOpen ? s.device().queuedSamples() : -1;
}

std::int32_t closeOut() {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!s.outOpen) return wave::kInvalidHandle;
    s.device().closePlayback();
    s.outOpen = false;
    return 0;
}

bool setProcessing(std::int32_t flags) { return state().processing.setFlags(flags); }

bool lastFrameVoice() {
    State& s = state();
    return s.processing.flags() == 0 || s.lastVoice.load();
}

void testing::useDevice(wave::FrameDevice* device) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.test) s.test->setPlayedTap(nullptr, nullptr);
    s.test = device;
    if (device) device->setPlayedTap(&played, &s.processing);
}

}  // namespace plx::audio::wideband
