// RGB24 to I420 and back (BT.601, studio range), for the VP8 coder of the larger picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx::engine {

struct I420View {
    uint8_t *y, *u, *v;
    int strideY, strideU, strideV;
};
struct I420ConstView {
    const uint8_t *y, *u, *v;
    int strideY, strideU, strideV;
};

// width and height even; chroma is the mean of each 2 x 2 block.
void rgbToI420(const uint8_t* rgb, int width, int height, const I420View& out);
void i420ToRgb(const I420ConstView& in, int width, int height, uint8_t* rgb);

}  // namespace plx::engine
