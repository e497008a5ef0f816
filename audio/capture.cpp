#include "audio/capture.h"

#include "audio/device_buffer.h"
#include "audio/plx_audio_api.h"
#include "audio/release_worker.h"
#include "platform/wave/wave.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace plx::audio::capture {

namespace {

struct Block {
    std::array<std::uint8_t, kBlockBytes> bytes;
    std::int16_t count;
};

// Library state: zero at load.
std::atomic<std::int32_t> deviceHandle{0};
std::atomic<std::int16_t> runningFlag{0};
std::mutex queueLock;  // the handler appending against get() taking
std::array<Block, kQueueBlocks> queue;
int queueHead = 0;
std::atomic<std::int16_t> pending{0};

void handler(std::int32_t handle, std::uint32_t message, std::uintptr_t, wave::Header* header) {
    if (message == wave::kInClose) {
        runningFlag.store(0);
        return;
    }
    if (message != wave::kInData || !header) return;
    const std::uint32_t recorded = header->bytesRecorded < kBlockBytes ? header->bytesRecorded : kBlockBytes;
    {
        std::lock_guard guard(queueLock);
        const std::int16_t waiting = pending.load(std::memory_order_relaxed);
        if (waiting < kQueueBlocks && recorded != 0) {
            Block& b = queue[static_cast<std::size_t>((queueHead + waiting) % kQueueBlocks)];
            std::memcpy(b.bytes.data(), header->data, recorded);
            b.count = static_cast<std::int16_t>(recorded);
            pending.store(static_cast<std::int16_t>(waiting + 1));
        }
    }
    DeviceBuffer* buffer = fromHeader(header);
    buffer->handle = handle;
    buffer->input = true;
    buffer->closeAfter = false;
    releaseWorker().post(buffer);
}

// Arms one fresh buffer; a buffer that cannot be made or registered is left out.
void arm(std::int32_t handle) {
    BufferPtr buffer = makeBuffer(kBlockBytes);
    if (!buffer) return;
    wave::Backend& device = wave::backend();
    if (device.prepareIn(handle, buffer.get()) != wave::kOk) return;
    if (device.addBuffer(handle, buffer.get()) != wave::kOk) {
        device.unprepareIn(handle, buffer.get());
        return;
    }
    buffer.release();  // the device holds it until it comes back finished
}

}  // namespace

std::int32_t init(std::int32_t* handle) {
    // The backend first: statics die in reverse order, and the worker must finish its
    // device calls before the backend goes.
    wave::Backend& device = wave::backend();
    const wave::Format format;
    if (device.inDeviceCount() <= 0) return PLX_AUDIO_NO_DEVICE;
    if (device.openIn(nullptr, 0, format, nullptr, 0, true) == wave::kBadFormat) return PLX_AUDIO_BAD_FORMAT;
    releaseWorker().start();
    std::int32_t opened = 0;
    if (int r = device.openIn(&opened, wave::kMapper, format, &handler, 0, false); r != wave::kOk) return r;
    if (handle) *handle = opened;
    deviceHandle.store(opened);
    {
        std::lock_guard guard(queueLock);
        queueHead = 0;
        pending.store(0);
    }
    for (int i = 0; i < kArmedAtOpen; ++i) arm(opened);
    runningFlag.store(1);
    device.startIn(opened);
    return 0;
}

std::int32_t start(std::int32_t handle) {
    runningFlag.store(1);
    return wave::backend().startIn(handle);
}

std::int32_t status() { return pending.load(std::memory_order_relaxed); }

std::int32_t get(std::uint8_t* destination) {
    std::int16_t count = 0;
    {
        std::lock_guard guard(queueLock);
        if (pending.load(std::memory_order_relaxed) <= 0) return 0;
        const Block& b = queue[static_cast<std::size_t>(queueHead)];
        count = b.count;
        if (destination) std::memcpy(destination, b.bytes.data(), static_cast<std::size_t>(count));
        queueHead = (queueHead + 1) % kQueueBlocks;
        pending.store(static_cast<std::int16_t>(pending.load(std::memory_order_relaxed) - 1));
    }
    if (runningFlag.load() == 1) arm(deviceHandle.load());
    return count;
}

std::int32_t close(std::int32_t handle) {
    runningFlag.store(0);
    wave::Backend& device = wave::backend();
    device.stopIn(handle);
    device.resetIn(handle);
    return device.closeIn(handle);
}

std::int32_t reset(std::int32_t handle) { return wave::backend().resetIn(handle); }

std::int32_t stop(std::int32_t handle) { return wave::backend().stopIn(handle); }

bool testing::running() { return runningFlag.load() == 1; }

void testing::forget() {
    std::lock_guard guard(queueLock);
    queueHead = 0;
    pending.store(0);
    runningFlag.store(0);
    deviceHandle.store(0);
}

}  // namespace plx::audio::capture
