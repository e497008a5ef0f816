#include "video_engine/capture_session.h"

#include "video_engine/frame_codec.h"

#include <array>

namespace plx::engine {

namespace {
// The thread checks for a stop request at least this often.
constexpr std::chrono::milliseconds kPoll{200};
}  // namespace

CaptureSession::CaptureSession(std::unique_ptr<CaptureSource> source, FrameStore& store)
    : source_(std::move(source)), store_(store) {}

CaptureSession::~CaptureSession() {
    quit_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    source_->stop();
}

int CaptureSession::start() {
    if (thread_.joinable()) return 0;
    if (const int error = source_->start()) return error;
    if (source_->formatUsable()) thread_ = std::thread([this] { run(); });
    return 0;
}

void CaptureSession::setCapturing(bool on) {
    {
        std::lock_guard lock(mutex_);
        capturing_ = on;
    }
    wake_.notify_all();
}

void CaptureSession::run() {
    std::array<uint8_t, kFrameBytes> frame{};
    std::vector<uint8_t> large;
    int largeWidth = 0, largeHeight = 0;
    while (!quit_) {
        {
            std::unique_lock lock(mutex_);
            if (!capturing_) {
                filter_.reset();  // the scene may have changed while nothing was captured
                wake_.wait_for(lock, kPoll);
                continue;
            }
        }
        switch (source_->nextFrame(frame.data(), kPoll)) {
        case NextFrame::Frame:
            // Filtered before anyone sees it: the differences against the peer's picture
            // then carry movement rather than sensor noise, and both views are cleaner.
            filter_.apply(frame.data());
            store_.publish(frame.data());
            if (source_->largePicture(large, largeWidth, largeHeight)) store_.publishLarge(large, largeWidth, largeHeight);
            break;
        case NextFrame::Nothing: break;
        case NextFrame::Lost: lost_ = true; return;  // the window thread tears the session down
        }
    }
}

}  // namespace plx::engine
