// Hooks for the library's own tests; not exported from the shared library.
#pragma once

#include "audio/capture.h"
#include "audio/context.h"
#include "audio/device_buffer.h"
#include "audio/playback.h"
#include "audio/release_worker.h"

namespace plx::audio::testing {

// Waits until the worker has released every finished buffer and closed a drained device.
inline bool waitWorkerIdle() { return context().worker.waitIdle(); }

// Puts a device of the test's own under the library (nullptr: the system's again). Call
// it while no device is open.
inline void useDevice(wave::Backend* replacement) { context().useDevice(replacement); }

}  // namespace plx::audio::testing
