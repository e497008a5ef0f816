#include "audio/capture.h"

#include "audio/device_buffer.h"
#include "audio/context.h"
#include "audio/plx_audio_api.h"
#include "platform/wave/wave.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace plx::audio::capture {

namespace {

CaptureState& state() { return context().capture; }

// Under queueLock. Writing or reading the counter cannot block: it is non-blocking, and a
// counter that is already raised simply adds one.
void raiseEvent(CaptureState& s) {
    if (s.eventFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(s.eventFd, &one, sizeof one);
}
void clearEvent(CaptureState& s) {
    if (s.eventFd < 0) return;
    // One read returns the whole sum and sets the counter to zero, so three raises need a single
    // clear; at zero the read fails at once.
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(s.eventFd, &value, sizeof value);
}

void handler(std::int32_t handle, std::uint32_t message, std::uintptr_t, wave::Header* header) {
    CaptureState& s = state();
    if (message == wave::kInClose) {
        s.runningFlag.store(0);
        return;
    }
    if (message != wave::kInData || !header) return;
    const std::uint32_t recorded = header->bytesRecorded < kBlockBytes ? header->bytesRecorded : kBlockBytes;
    // Cleaned up before it is queued, on the device's capture thread, not its real-time one.
    // A buffer comes back the moment its last period has been read, and the reader takes
    // each period as soon as it is there (not the stream's reported latency, which is its
    // buffer's size): its last sample is a few milliseconds old.
    const bool voice = context().processing.block(header->data, recorded, wave::steadyNs());
    {
        std::lock_guard guard(s.queueLock);
        const std::int16_t waiting = s.pending.load(std::memory_order_relaxed);
        if (waiting < kQueueBlocks && recorded != 0) {
            CaptureState::Block& b = s.queue[static_cast<std::size_t>((s.queueHead + waiting) % kQueueBlocks)];
            std::memcpy(b.bytes.data(), header->data, recorded);
            b.count = static_cast<std::int16_t>(recorded);
            b.voice = voice;
            s.pending.store(static_cast<std::int16_t>(waiting + 1));
            raiseEvent(s);
        }
    }
    DeviceBuffer* buffer = fromHeader(header);
    buffer->handle = handle;
    buffer->input = true;
    buffer->closeAfter = false;
    context().worker.post(buffer);
}

// Arms one fresh buffer; a buffer that cannot be made or registered is left out.
void arm(std::int32_t handle) {
    BufferPtr buffer = makeBuffer(kBlockBytes);
    if (!buffer) return;
    wave::Backend& device = context().device();
    if (device.prepareIn(handle, buffer.get()) != wave::kOk) return;
    if (device.addBuffer(handle, buffer.get()) != wave::kOk) {
        device.unprepareIn(handle, buffer.get());
        return;
    }
    buffer.release();  // the device holds it until it comes back finished
}

}  // namespace

std::int32_t init(std::int32_t* handle) {
    CaptureState& s = state();
    wave::Backend& device = context().device();
    const wave::Format format;
    if (device.inDeviceCount() <= 0) return PLX_AUDIO_NO_DEVICE;
    if (device.openIn(nullptr, 0, format, nullptr, 0, true) == wave::kBadFormat) return PLX_AUDIO_BAD_FORMAT;
    context().processing.startSession();  // before the device can hand over its first block
    context().worker.start();
    std::int32_t opened = 0;
    if (int r = device.openIn(&opened, wave::kMapper, format, &handler, 0, false); r != wave::kOk) return r;
    if (handle) *handle = opened;
    s.deviceHandle.store(opened);
    {
        std::lock_guard guard(s.queueLock);
        s.queueHead = 0;
        s.pending.store(0);
        clearEvent(s);
    }
    for (int i = 0; i < kArmedAtOpen; ++i) arm(opened);
    s.runningFlag.store(1);
    device.startIn(opened);
    return 0;
}

std::int32_t start(std::int32_t handle) {
    CaptureState& s = state();
    s.runningFlag.store(1);
    return context().device().startIn(handle);
}

std::int32_t status() { return state().pending.load(std::memory_order_relaxed); }

std::int32_t get(std::uint8_t* destination) {
    CaptureState& s = state();
    std::int16_t count = 0;
    {
        std::lock_guard guard(s.queueLock);
        if (s.pending.load(std::memory_order_relaxed) <= 0) return 0;
        const CaptureState::Block& b = s.queue[static_cast<std::size_t>(s.queueHead)];
        count = b.count;
        s.lastVoice.store(b.voice);
        if (destination) std::memcpy(destination, b.bytes.data(), static_cast<std::size_t>(count));
        s.queueHead = (s.queueHead + 1) % kQueueBlocks;
        s.pending.store(static_cast<std::int16_t>(s.pending.load(std::memory_order_relaxed) - 1));
        if (s.pending.load(std::memory_order_relaxed) == 0) clearEvent(s);
    }
    if (s.runningFlag.load() == 1) arm(s.deviceHandle.load());
    return count;
}

std::int32_t close(std::int32_t handle) {
    CaptureState& s = state();
    // Lowered first, so that a get() emptying the ring from now on arms nothing on a closing
    // device.
    s.runningFlag.store(0);
    wave::Backend& device = context().device();
    device.stopIn(handle);
    device.resetIn(handle);
    return device.closeIn(handle);
}

std::int32_t reset(std::int32_t handle) { return context().device().resetIn(handle); }

std::int32_t stop(std::int32_t handle) { return context().device().stopIn(handle); }

std::int32_t event() {
    CaptureState& s = state();
    std::call_once(s.eventMade, [&s] {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Blocks may have been queued before the descriptor existed, so it starts raised if any
        // wait; setting it under queueLock keeps handler from adding one unseen in between. A
        // failed eventfd is not tried again: -1 stays.
        std::lock_guard guard(s.queueLock);
        s.eventFd = fd;
        if (fd >= 0 && s.pending.load(std::memory_order_relaxed) > 0) raiseEvent(s);
    });
    return s.eventFd;
}

bool testing::running() { return state().runningFlag.load() == 1; }

void testing::forget() {
    CaptureState& s = state();
    std::lock_guard guard(s.queueLock);
    s.queueHead = 0;
    s.pending.store(0);
    // The descriptor itself stays open, as eventMade would not let it be made a second time.
    clearEvent(s);
    s.runningFlag.store(0);
    s.deviceHandle.store(0);
}

}  // namespace plx::audio::capture
