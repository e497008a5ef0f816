#include "audio/playback.h"

#include "audio/device_buffer.h"
#include "audio/context.h"
#include "audio/plx_audio_api.h"
#include "platform/wave/wave.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <mutex>

namespace plx::audio::playback {

namespace {

PlaybackState& state() { return context().playback; }

void handler(std::int32_t handle, std::uint32_t message, std::uintptr_t, wave::Header* header) {
    PlaybackState& s = state();
    if (message != wave::kOutDone || !header) return;
    DeviceBuffer* buffer = fromHeader(header);
    buffer->handle = handle;
    buffer->input = false;
    buffer->closeAfter = false;
    {
        std::lock_guard guard(s.countLock);
        std::int16_t left = static_cast<std::int16_t>(s.queuedBlocks.load(std::memory_order_relaxed) - 1);
        if (left < 0) left = 0;
        s.queuedBlocks.store(left);
        if (left == 0 && s.openFlag.load() == 1) {
            s.selfCloses.fetch_add(1);  // before the flag: whoever sees it closed must wait for this close
            s.openFlag.store(0);
            buffer->closeAfter = true;
        }
    }
    context().worker.post(buffer);
}

// Undoes the count raised for a block that never reached the device. If the blocks
// queued before it finished meanwhile, the device has drained and closes as the handler
// would have closed it.
void withdraw(bool othersWereQueued) {
    PlaybackState& s = state();
    bool closeNow = false;
    {
        std::lock_guard guard(s.countLock);
        const auto left = static_cast<std::int16_t>(s.queuedBlocks.load(std::memory_order_relaxed) - 1);
        s.queuedBlocks.store(left);
        if (left == 0 && othersWereQueued && s.openFlag.load() == 1) {
            s.selfCloses.fetch_add(1);  // before the flag: whoever sees it closed must wait for this close
            s.openFlag.store(0);
            closeNow = true;
        }
    }
    if (closeNow) {
        const std::int32_t handle = s.deviceHandle.load();
        context().device().resetOut(handle);
        context().device().closeOut(handle);
        s.drainedCloses.fetch_add(1);
    }
}

// The handler drops the open flag before it hands the last buffer to the worker, so a
// caller may see the device closed before the worker has even been told to close it.
void waitForDrainedClose() {
    PlaybackState& s = state();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.drainedCloses.load() != s.selfCloses.load() && std::chrono::steady_clock::now() < deadline) {
        context().worker.waitIdle();
        std::this_thread::yield();
    }
}

}  // namespace

std::int32_t init(std::int32_t* handle) {
    PlaybackState& s = state();
    wave::Backend& device = context().device();
    // A drained device may still be closing on the worker.
    waitForDrainedClose();
    const wave::Format format;
    if (device.outDeviceCount() <= 0) return PLX_AUDIO_NO_DEVICE;
    if (device.openOut(nullptr, wave::kMapper, format, nullptr, 0, true) == wave::kBadFormat)
        return PLX_AUDIO_BAD_FORMAT;
    context().worker.start();
    std::int32_t opened = 0;
    if (int r = device.openOut(&opened, wave::kMapper, format, &handler, 0, false); r != wave::kOk) return r;
    if (handle) *handle = opened;
    s.deviceHandle.store(opened);
    {
        std::lock_guard guard(s.countLock);
        s.queuedBlocks.store(0);
        s.openFlag.store(1);
    }
    return 0;
}

std::int32_t status() { return state().openFlag.load(std::memory_order_relaxed); }

std::int32_t set(const std::uint8_t* bytes, std::int32_t count) {
    PlaybackState& s = state();
    const auto n = static_cast<std::int16_t>(count & 0xFFFF);
    if (n <= 0 || !bytes) return 0;  // nothing to play
    bool othersWereQueued = false;
    {
        std::lock_guard guard(s.countLock);
        if (s.openFlag.load() != 1) return wave::kInvalidHandle;
        // Counted before the write so the handler cannot close the device under it.
        othersWereQueued = s.queuedBlocks.load(std::memory_order_relaxed) > 0;
        s.queuedBlocks.store(static_cast<std::int16_t>(s.queuedBlocks.load(std::memory_order_relaxed) + 1));
    }
    BufferPtr buffer = makeBuffer(static_cast<std::uint32_t>(n));
    if (!buffer) {
        withdraw(othersWereQueued);
        return 0;  // memory short: dropped as if played
    }
    std::memcpy(buffer->data, bytes, static_cast<std::size_t>(n));
    const std::int32_t handle = s.deviceHandle.load();
    wave::Backend& device = context().device();
    if (int r = device.prepareOut(handle, buffer.get()); r != wave::kOk) {
        withdraw(othersWereQueued);
        return r;
    }
    if (int r = device.write(handle, buffer.get()); r != wave::kOk) {
        device.unprepareOut(handle, buffer.get());
        withdraw(othersWereQueued);
        return r;
    }
    buffer.release();  // the device holds it until it reports it played
    return 0;
}

std::int32_t stop(std::int32_t handle) { return context().device().resetOut(handle); }

std::int32_t close(std::int32_t handle) {
    PlaybackState& s = state();
    const std::uint32_t drainedBefore = s.selfCloses.load();
    wave::Backend& device = context().device();
    device.resetOut(handle);  // in Playing, the last block handed back closes the device
    bool closeHere = false;
    {
        std::lock_guard guard(s.countLock);
        if (s.openFlag.load() == 1) {
            s.openFlag.store(0);
            closeHere = true;
        }
    }
    if (closeHere) return device.closeOut(handle);
    context().worker.waitIdle();
    if (s.selfCloses.load() != drainedBefore) return 0;  // closed once, by the drain
    return device.closeOut(handle);  // already closed: the device says so
}

std::int32_t testing::queued() { return state().queuedBlocks.load(); }

}  // namespace plx::audio::playback
