// The library's worker thread: does what a completion handler may not do itself, since
// the device forbids device calls in its callback: unprepare and free finished buffers,
// and close the playback device once it has drained.
#pragma once

#include "audio/device_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plx::audio {

class ReleaseWorker {
public:
    ~ReleaseWorker();
    void start();  // from the caller's thread, before a device can complete anything
    // From a completion handler: short lock, no allocation.
    void post(DeviceBuffer* buffer) noexcept;
    // Waits (bounded) until everything posted so far is done. Returns false on timeout.
    bool waitIdle();

private:
    void run();
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    DeviceBuffer* head_ = nullptr;
    DeviceBuffer* tail_ = nullptr;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

ReleaseWorker& releaseWorker();

// Drained playback devices closed so far (by the worker, or at once when a block was
// withdrawn); a new open waits until every decided close has happened.
std::atomic<std::uint32_t>& drainedCloses();

}  // namespace plx::audio
