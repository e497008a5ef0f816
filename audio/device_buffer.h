// Device buffers: a header block and a separate data block, from the ordinary heap.
// A buffer handed to a device is owned by the device until it comes back finished.
#pragma once

#include "platform/wave/wave.h"

#include <cstdint>
#include <memory>

namespace plx::audio {

struct DeviceBuffer : wave::Header {
    std::unique_ptr<std::uint8_t[]> block;  // the data block; Header::data points into it
    // Set by a completion handler for the worker.
    DeviceBuffer* link = nullptr;
    std::int32_t handle = 0;
    bool input = false;
    bool closeAfter = false;  // the last playback buffer: close the drained device
};

using BufferPtr = std::unique_ptr<DeviceBuffer>;

// Null when memory is short.
BufferPtr makeBuffer(std::uint32_t bytes);

inline DeviceBuffer* fromHeader(wave::Header* h) { return static_cast<DeviceBuffer*>(h); }

namespace testing {
// The next n buffer allocations fail (memory shortage).
void failAllocations(int n);
}

}  // namespace plx::audio
