// Where the capture thread leaves its newest picture and where a grab and the preview take
// it from, in colour or grey.
#pragma once

#include "video_engine/frame_codec.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plx::engine {

class FrameStore {
public:
    static constexpr uint32_t kFrameNumbers = 4096;  // frame numbers count modulo this

    // Capture thread: replaces the newest picture (kFrameBytes bytes).
    void publish(const uint8_t* frame);
    // Takes the newest picture as the grabbed frame if it is newer than the last one
    // taken; only then the frame number moves on. Returns whether it did.
    bool grab();
    // Marks a grab of a picture that cannot be used, so the caller finds out on fetch.
    void grabUnusable();
    uint32_t frameNumber() const;
    // Copies the grabbed frame; false before the first grab or after an unusable one.
    bool copyGrabbed(uint8_t* frame) const;
    // Copies the newest picture if it changed since the last call; for the preview.
    bool takeNewestForPreview(uint8_t* frame);
    void reset();
    // Forgets pictures not yet grabbed or previewed (they came from a capture that has
    // ended); the frame number and the grabbed frame stay.
    void dropPending();
    // Black and white: what grabs and the preview take from now on is grey. The newest
    // picture is offered to the preview again, so the Self View changes at once.
    void setGrey(bool on);
    bool grey() const;

    // The larger picture (calls between two copies), beside the frames above. Capture
    // thread: takes the picture's bytes (swapped, no copy). Window thread: copies the newest
    // one if it is newer than the last taken and fits `size`; its byte count, or 0.
    void publishLarge(std::vector<uint8_t>& rgb, int width, int height);
    int32_t takeLarge(uint8_t* rgb, int32_t size, int& width, int& height);
    // The newest larger picture for the preview, if it changed since the last call.
    bool takeLargeForPreview(std::vector<uint8_t>& rgb, int& width, int& height);

private:
    mutable std::mutex mutex_;
    std::array<uint8_t, kFrameBytes> newest_{};
    std::array<uint8_t, kFrameBytes> grabbed_{};
    uint64_t published_ = 0, grabbedSerial_ = 0, previewedSerial_ = 0;
    uint32_t frameNumber_ = 0;
    bool haveGrabbed_ = false;
    bool grey_ = false;
    std::vector<uint8_t> large_;
    int largeWidth_ = 0, largeHeight_ = 0;
    uint64_t largePublished_ = 0, largeTaken_ = 0, largePreviewed_ = 0;
};

// Turns RGB24 pixels grey in place (R = G = B = their luma); a trailing partial pixel stays.
void makeGrey(uint8_t* rgb, std::size_t bytes);

}  // namespace plx::engine
