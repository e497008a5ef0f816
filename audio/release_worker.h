// The library's worker thread: does what a completion handler may not do itself, since
// the device forbids device calls in its callback: unprepare and free finished buffers,
// and close the playback device once it has drained.
#pragma once

#include "audio/device_buffer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plx::audio {

class ReleaseWorker {
public:
    ~ReleaseWorker() { stop(); }
    void start();  // from the caller's thread, before a device can complete anything
    // Finishes what was posted and ends the thread.
    void stop();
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

}  // namespace plx::audio
