#include "platform/wave/virtual_frames.h"

#include "platform/wave/wave.h"

#include <algorithm>

namespace plx::wave {

namespace {
constexpr std::size_t kQueueSamples = kFrameRate;  // a second, as the real device
}

int VirtualFrames::openCapture(std::function<void()> onFrame) {
    std::lock_guard guard(lock_);
    if (failCapture_) return failCapture_;
    if (captureOpen_) return kAllocated;
    captureOpen_ = true;
    onFrame_ = std::move(onFrame);
    frames_.clear();
    return kOk;
}

void VirtualFrames::closeCapture() {
    std::lock_guard guard(lock_);
    captureOpen_ = false;
    onFrame_ = nullptr;
}

int VirtualFrames::framesWaiting() {
    std::lock_guard guard(lock_);
    return static_cast<int>(frames_.size());
}

bool VirtualFrames::takeFrame(std::int16_t* out, std::int64_t* lastSampleNs) {
    std::lock_guard guard(lock_);
    if (frames_.empty()) return false;
    std::copy(frames_.front().samples.begin(), frames_.front().samples.end(), out);
    if (lastSampleNs) *lastSampleNs = frames_.front().lastSampleNs;
    frames_.pop_front();
    return true;
}

int VirtualFrames::openPlayback() {
    std::lock_guard guard(lock_);
    if (failPlayback_) return failPlayback_;
    if (playbackOpen_) return kAllocated;
    playbackOpen_ = true;
    ++playbackOpens_;
    queued_.clear();
    return kOk;
}

int VirtualFrames::play(const std::int16_t* samples, int count) {
    std::lock_guard guard(lock_);
    if (!playbackOpen_ || !samples || count <= 0) return 0;
    const std::size_t n = std::min(kQueueSamples - queued_.size(), static_cast<std::size_t>(count));
    queued_.insert(queued_.end(), samples, samples + n);
    return static_cast<int>(n);
}

int VirtualFrames::queuedSamples() {
    std::lock_guard guard(lock_);
    return static_cast<int>(queued_.size());
}

void VirtualFrames::closePlayback() {
    std::lock_guard guard(lock_);
    playbackOpen_ = false;
    queued_.clear();
}

void VirtualFrames::setOpenFailure(int captureCode, int playbackCode) {
    std::lock_guard guard(lock_);
    failCapture_ = captureCode;
    failPlayback_ = playbackCode;
}

void VirtualFrames::setPlayedTap(PlayedFrames tap, void* user) {
    std::lock_guard guard(lock_);
    tap_ = tap;
    tapUser_ = user;
}

bool VirtualFrames::record(const std::vector<std::int16_t>& frame, std::int64_t lastSampleNs) {
    std::function<void()> notify;
    {
        std::lock_guard guard(lock_);
        if (!captureOpen_ || frame.size() != static_cast<std::size_t>(kFrameSamples)) return false;
        frames_.push_back({frame, lastSampleNs < 0 ? steadyNs() : lastSampleNs});
        notify = onFrame_;
    }
    if (notify) notify();
    return true;
}

std::vector<std::int16_t> VirtualFrames::drain(std::size_t n, std::int64_t heardAtNs) {
    std::lock_guard guard(lock_);
    const std::size_t taken = std::min(n, queued_.size());
    std::vector<std::int16_t> out(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (tap_ && playbackOpen_) {
        std::vector<std::int16_t> heard = out;
        heard.resize(n, 0);
        tap_(tapUser_, heard.data(), heard.size(), heardAtNs < 0 ? steadyNs() : heardAtNs);
    }
    return out;
}

bool VirtualFrames::captureOpen() {
    std::lock_guard guard(lock_);
    return captureOpen_;
}

bool VirtualFrames::playbackOpen() {
    std::lock_guard guard(lock_);
    return playbackOpen_;
}

int VirtualFrames::playbackOpens() {
    std::lock_guard guard(lock_);
    return playbackOpens_;
}

}  // namespace plx::wave
