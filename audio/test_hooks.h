// Hooks for the library's own tests; not exported from the shared library.
#pragma once

#include "audio/capture.h"
#include "audio/device_buffer.h"
#include "audio/playback.h"
#include "audio/release_worker.h"

namespace plx::audio::testing {

// Waits until the worker has released every finished buffer and closed a drained device.
inline bool waitWorkerIdle() { return releaseWorker().waitIdle(); }

}  // namespace plx::audio::testing
