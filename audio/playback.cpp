#include "audio/playback.h"

#include "audio/device_buffer.h"
#include "audio/plx_audio_api.h"
#include "audio/release_worker.h"
#include "platform/wave/wave.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <mutex>

namespace plx::audio::playback {

namespace {

// Library state: zero at load.
std::atomic<std::int32_t> deviceHandle{0};
std::atomic<std::int16_t> openFlag{0};
std::mutex countLock;  // set() queueing against the handler deciding to close
std::atomic<std::int16_t> queuedBlocks{0};
std::atomic<std::uint32_t> selfCloses{0};  // drained closes decided by the handler

void handler(std::int32_t handle, std::uint32_t message, std::uintptr_t, wave::Header* header) {
    if (message != wave::kOutDone || !header) return;
    DeviceBuffer* buffer = fromHeader(header);
    buffer->handle = handle;
    buffer->input = false;
    buffer->closeAfter = false;
    {
        std::lock_guard guard(countLock);
        std::int16_t left = static_cast<std::int16_t>(queuedBlocks.load(std::memory_order_relaxed) - 1);
        if (left < 0) left = 0;
        queuedBlocks.store(left);
        if (left == 0 && openFlag.load() == 1) {
            selfCloses.fetch_add(1);  // before the flag: whoever sees it closed must wait for this close
            openFlag.store(0);
            buffer->closeAfter = true;
        }
    }
    releaseWorker().post(buffer);
}

// Undoes the count raised for a block that never reached the device. If the blocks
// queued before it finished meanwhile, the device has drained and closes as the handler
// would have closed it.
void withdraw(bool othersWereQueued) {
    bool closeNow = false;
    {
        std::lock_guard guard(countLock);
        const auto left = static_cast<std::int16_t>(queuedBlocks.load(std::memory_order_relaxed) - 1);
        queuedBlocks.store(left);
        if (left == 0 && othersWereQueued && openFlag.load() == 1) {
            selfCloses.fetch_add(1);  // before the flag: whoever sees it closed must wait for this close
            openFlag.store(0);
            closeNow = true;
        }
    }
    if (closeNow) {
        const std::int32_t handle = deviceHandle.load();
        wave::backend().resetOut(handle);
        wave::backend().closeOut(handle);
        drainedCloses().fetch_add(1);
    }
}

// The handler drops the open flag before it hands the last buffer to the worker, so a
// caller may see the device closed before the worker has even been told to close it.
void waitForDrainedClose() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (drainedCloses().load() != selfCloses.load() && std::chrono::steady_clock::now() < deadline) {
        releaseWorker().waitIdle();
        std::this_thread::yield();
    }
}

}  // namespace

std::int32_t init(std::int32_t* handle) {
    // The backend first: statics die in reverse order, and the worker must finish its
    // device calls before the backend goes.
    wave::Backend& device = wave::backend();
    // A drained device may still be closing on the worker.
    waitForDrainedClose();
    const wave::Format format;
    if (device.outDeviceCount() <= 0) return PLX_AUDIO_NO_DEVICE;
    if (device.openOut(nullptr, wave::kMapper, format, nullptr, 0, true) == wave::kBadFormat)
        return PLX_AUDIO_BAD_FORMAT;
    releaseWorker().start();
    std::int32_t opened = 0;
    if (int r = device.openOut(&opened, wave::kMapper, format, &handler, 0, false); r != wave::kOk) return r;
    if (handle) *handle = opened;
    deviceHandle.store(opened);
    {
        std::lock_guard guard(countLock);
        queuedBlocks.store(0);
        openFlag.store(1);
    }
    return 0;
}

std::int32_t status() { return openFlag.load(std::memory_order_relaxed); }

std::int32_t set(const std::uint8_t* bytes, std::int32_t count) {
    const auto n = static_cast<std::int16_t>(count & 0xFFFF);
    if (n <= 0 || !bytes) return 0;  // nothing to play
    bool othersWereQueued = false;
    {
        std::lock_guard guard(countLock);
        if (openFlag.load() != 1) return wave::kInvalidHandle;
        // Counted before the write so the handler cannot close the device under it.
        othersWereQueued = queuedBlocks.load(std::memory_order_relaxed) > 0;
        queuedBlocks.store(static_cast<std::int16_t>(queuedBlocks.load(std::memory_order_relaxed) + 1));
    }
    BufferPtr buffer = makeBuffer(static_cast<std::uint32_t>(n));
    if (!buffer) {
        withdraw(othersWereQueued);
        return 0;  // memory short: dropped as if played
    }
    std::memcpy(buffer->data, bytes, static_cast<std::size_t>(n));
    const std::int32_t handle = deviceHandle.load();
    wave::Backend& device = wave::backend();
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

std::int32_t stop(std::int32_t handle) { return wave::backend().resetOut(handle); }

std::int32_t close(std::int32_t handle) {
    const std::uint32_t drainedBefore = selfCloses.load();
    wave::Backend& device = wave::backend();
    device.resetOut(handle);  // in Playing, the last block handed back closes the device
    bool closeHere = false;
    {
        std::lock_guard guard(countLock);
        if (openFlag.load() == 1) {
            openFlag.store(0);
            closeHere = true;
        }
    }
    if (closeHere) return device.closeOut(handle);
    releaseWorker().waitIdle();
    if (selfCloses.load() != drainedBefore) return 0;  // closed once, by the drain
    return device.closeOut(handle);  // already closed: the device says so
}

std::int32_t testing::queued() { return queuedBlocks.load(); }

}  // namespace plx::audio::playback
