// A started capture source and the thread that keeps its newest picture, noise filtered,
// in a FrameStore.
#pragma once

#include "video_engine/capture_source.h"
#include "video_engine/frame_store.h"
#include "video_engine/temporal_filter.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace plx::engine {

class CaptureSession {
public:
    CaptureSession(std::unique_ptr<CaptureSource> source, FrameStore& store);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Starts the source and the thread; the source's error (EBUSY: held by another
    // program) when it cannot start, and then nothing runs.
    int start();
    void setCapturing(bool on);
    bool formatUsable() const { return source_->formatUsable(); }
    // The device went away while capturing; the thread has ended.
    bool lost() const { return lost_; }
    std::string path() const { return source_->path(); }
    bool setControl(uint32_t id, int32_t value) { return source_->setControl(id, value); }
    void setWantLarge(bool on) { source_->setWantLarge(on); }

private:
    void run();

    std::unique_ptr<CaptureSource> source_;
    FrameStore& store_;
    TemporalFilter filter_;  // the capture thread's own
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool capturing_ = true;
    std::atomic<bool> quit_{false};
    std::atomic<bool> lost_{false};
};

}  // namespace plx::engine
