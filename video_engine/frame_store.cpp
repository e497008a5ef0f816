#include "video_engine/frame_store.h"

#include <cstring>

namespace plx::engine {

void FrameStore::publish(const uint8_t* frame) {
    std::lock_guard lock(mutex_);
    std::memcpy(newest_.data(), frame, kFrameBytes);
    ++published_;
}

void makeGrey(uint8_t* rgb, std::size_t bytes) {
    // Luma weights of ITU-R BT.601 in 1/256: 77 + 150 + 29 = 256, so white stays 255.
    for (std::size_t i = 0; i + 3 <= bytes; i += 3) {
        const unsigned y = (77u * rgb[i] + 150u * rgb[i + 1] + 29u * rgb[i + 2] + 128u) >> 8;
        rgb[i] = rgb[i + 1] = rgb[i + 2] = uint8_t(y);
    }
}

bool FrameStore::grab() {
    std::lock_guard lock(mutex_);
    if (published_ == grabbedSerial_) return false;
    grabbed_ = newest_;
    // Only the copy turns grey; newest_ keeps its colours, so switching back needs no new picture.
    if (grey_) makeGrey(grabbed_.data(), kFrameBytes);
    grabbedSerial_ = published_;
    haveGrabbed_ = true;
    frameNumber_ = (frameNumber_ + 1) % kFrameNumbers;
    return true;
}

// The serial is left alone, so a picture not yet grabbed can still be taken later; the number
// moves on although copyGrabbed() now fails.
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
    if (grey_) makeGrey(frame, kFrameBytes);
    return true;
}

void FrameStore::setGrey(bool on) {
    std::lock_guard lock(mutex_);
    if (grey_ == on) return;
    grey_ = on;
    // One step back makes the serials differ, so the picture already previewed is offered again;
    // before the first publish there is nothing to offer.
    if (published_ > 0 && previewedSerial_ == published_) previewedSerial_ = published_ - 1;
}

bool FrameStore::grey() const {
    std::lock_guard lock(mutex_);
    return grey_;
}

void FrameStore::dropPending() {
    std::lock_guard lock(mutex_);
    largeTaken_ = largePreviewed_ = largePublished_;
    grabbedSerial_ = previewedSerial_ = published_;
}

void FrameStore::publishLarge(std::vector<uint8_t>& rgb, int width, int height) {
    std::lock_guard lock(mutex_);
    large_.swap(rgb);
    largeWidth_ = width;
    largeHeight_ = height;
    ++largePublished_;
}

int32_t FrameStore::takeLarge(uint8_t* rgb, int32_t size, int& width, int& height) {
    std::lock_guard lock(mutex_);
    if (largePublished_ == largeTaken_ || !rgb || size < 0 || large_.size() > std::size_t(size)) return 0;
    largeTaken_ = largePublished_;
    std::memcpy(rgb, large_.data(), large_.size());
    if (grey_) makeGrey(rgb, large_.size());
    width = largeWidth_;
    height = largeHeight_;
    return int32_t(large_.size());
}

bool FrameStore::takeLargeForPreview(std::vector<uint8_t>& rgb, int& width, int& height) {
    std::lock_guard lock(mutex_);
    if (largePublished_ == largePreviewed_) return false;
    largePreviewed_ = largePublished_;
    rgb = large_;
    if (grey_) makeGrey(rgb.data(), rgb.size());
    width = largeWidth_;
    height = largeHeight_;
    return true;
}

void FrameStore::reset() {
    std::lock_guard lock(mutex_);
    largePublished_ = largeTaken_ = largePreviewed_ = 0;
    large_.clear();
    published_ = grabbedSerial_ = previewedSerial_ = 0;
    haveGrabbed_ = false;
}

}  // namespace plx::engine
