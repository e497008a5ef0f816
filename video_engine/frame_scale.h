// Scaling of RGB24 pictures: camera pictures down to the 160 x 120 frame, decoded frames
// to the display size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx::engine {

struct RgbView {
    const uint8_t* data;
    int width, height;
    std::size_t bytesPerLine;
};

// Crops the source to the 4:3 shape of the frame around its centre (so nothing looks
// squashed), then averages each source area into one pixel of the 160 x 120 frame (or
// repeats pixels where the source is smaller).
void scaleToFrame(const RgbView& source, uint8_t* frame);
// The same into a width x height picture (the larger picture of calls between two copies).
void scaleToSize(const RgbView& source, int width, int height, uint8_t* out);

// Nearest-pixel scaling of a tightly packed picture to width x height (pixel doubling
// at 320 x 240); `out` holds width * height * 3 bytes.
void scaleNearest(const RgbView& source, int width, int height, uint8_t* out);

}  // namespace plx::engine
