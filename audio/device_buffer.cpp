/*
 * Allocates a header together with the data block it owns, or returns null, whether memory is
 * really short or a test has asked for failures.
 */
#include "audio/device_buffer.h"

#include "audio/context.h"

#include <atomic>
#include <new>

namespace plx::audio {

namespace {
bool allocationRefused() {
    std::atomic<int>& failures = context().allocationFailuresToCome;
    int n = failures.load();
    // A failed exchange reloads n, so two threads cannot both use up the last refusal.
    while (n > 0)
        if (failures.compare_exchange_weak(n, n - 1)) return true;
    return false;
}
}  // namespace

BufferPtr makeBuffer(std::uint32_t bytes) {
    if (allocationRefused()) return nullptr;
    try {
        auto buffer = std::make_unique<DeviceBuffer>();
        // The bytes start uninitialised; block owns them and data only points at them.
        buffer->block = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        buffer->data = buffer->block.get();
        buffer->bufferLength = bytes;
        buffer->user = 0;
        buffer->flags = 0;
        buffer->loops = 0;
        return buffer;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the caller goes on without this buffer
    }
}

void testing::failAllocations(int n) { context().allocationFailuresToCome.store(n); }

}  // namespace plx::audio
