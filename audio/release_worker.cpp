/*
 * Buffers wait in a list chained through their own link field, so post() allocates nothing. run()
 * pops one at a time under lock_ and gives the lock up for the device calls; busy_ covers that
 * gap, when the list may be empty though work goes on. stop() ends the thread only once the list
 * is empty, and start() can then begin a new one.
 */
#include "audio/release_worker.h"

#include "audio/context.h"

#include <chrono>

namespace plx::audio {

void ReleaseWorker::stop() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReleaseWorker::start() {
    std::lock_guard guard(lock_);
    stop_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void ReleaseWorker::post(DeviceBuffer* buffer) noexcept {
    {
        std::lock_guard guard(lock_);
        buffer->link = nullptr;
        if (tail_)
            tail_->link = buffer;
        else
            head_ = buffer;
        tail_ = buffer;
    }
    wake_.notify_one();
}

bool ReleaseWorker::waitIdle() {
    std::unique_lock guard(lock_);
    if (!thread_.joinable()) return head_ == nullptr;
    return idle_.wait_for(guard, std::chrono::seconds(5), [this] { return !head_ && !busy_; });
}

void ReleaseWorker::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return head_ || stop_; });
        if (!head_ && stop_) return;
        BufferPtr buffer(head_);
        head_ = buffer->link;
        if (!head_) tail_ = nullptr;
        busy_ = true;
        guard.unlock();

        Context& library = context();
        wave::Backend& device = library.device();
        // Copied out because both are needed after the buffer is freed.
        const std::int32_t handle = buffer->handle;
        const bool closeAfter = buffer->closeAfter;
        // The buffer is freed whatever the device answers: it is finished with it.
        if (buffer->input)
            device.unprepareIn(handle, buffer.get());
        else
            device.unprepareOut(handle, buffer.get());
        buffer.reset();
        if (closeAfter) {
            device.resetOut(handle);
            device.closeOut(handle);
            // Counted after closeOut(), because playback's waitForDrainedClose() takes a count
            // equal to selfCloses as proof of the close.
            library.playback.drainedCloses.fetch_add(1);
        }

        guard.lock();
        busy_ = false;
        if (!head_) idle_.notify_all();
    }
}

}  // namespace plx::audio
