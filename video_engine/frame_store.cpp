#include "video_engine/frame_store.h"

#include <cstring>

namespace plx::engine {

void FrameStore::publish(const uint8_t* frame) {
    std::lock_guard lock(mutex_);
    std::memcpy(newest_.data(), frame, kFrameBytes);
    ++published_;
}

bool FrameStore::grab() {
    std::lock_guard lock(mutex_);
    if (published_ == grabbedSerial_) return false;
    grabbed_ = newest_;
    grabbedSerial_ = published_;
    haveGrabbed_ = true;
    frameNumber_ = (frameNumber_ + 1) % kFrameNumbers;
    return true;
}

void FrameStore::grabUnusable() {
    std::lock_guard lock(mutex_);
    haveGrabbed_ = false;
    frameNumber_ = (frameNumber_ + 1) % kFrameNumbers;
}

uint32_t FrameStore::frameNumber() const {
    std::lock_guard lock(mutex_);
    return frameNumber_;
}

bool FrameStore::copyGrabbed(uint8_t* frame) const {
    std::lock_guard lock(mutex_);
    if (!haveGrabbed_) return false;
    std::memcpy(frame, grabbed_.data(), kFrameBytes);
    return true;
}

bool FrameStore::takeNewestForPreview(uint8_t* frame) {
    std::lock_guard lock(mutex_);
    if (published_ == previewedSerial_) return false;
    previewedSerial_ = published_;
    std::memcpy(frame, newest_.data(), kFrameBytes);
    return true;
}

void FrameStore::dropPending() {
    std::lock_guard lock(mutex_);
    grabbedSerial_ = previewedSerial_ = published_;
}

void FrameStore::reset() {
    std::lock_guard lock(mutex_);
    published_ = grabbedSerial_ = previewedSerial_ = 0;
    haveGrabbed_ = false;
}

}  // namespace plx::engine
