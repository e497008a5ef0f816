#include "video_engine/frame_scale.h"

#include "video_engine/frame_codec.h"

#include <algorithm>

namespace plx::engine {

void scaleToFrame(const RgbView& source, uint8_t* frame) { scaleToSize(source, kFrameWidth, kFrameHeight, frame); }

void scaleToSize(const RgbView& source, int width, int height, uint8_t* frame) {
    // The largest centred 4:3 area of the source.
    int cropW = source.width, cropH = source.height;
    if (int64_t(cropW) * 3 > int64_t(cropH) * 4)
        cropW = std::max(1, int(int64_t(cropH) * 4 / 3));
    else
        cropH = std::max(1, int(int64_t(cropW) * 3 / 4));
    const int left = (source.width - cropW) / 2, top = (source.height - cropH) / 2;

    uint8_t* out = frame;
    for (int y = 0; y < height; ++y) {
        const int y0 = top + y * cropH / height;
        const int y1 = std::max(y0 + 1, top + (y + 1) * cropH / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = left + x * cropW / width;
            const int x1 = std::max(x0 + 1, left + (x + 1) * cropW / width);
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = source.data + std::size_t(sy) * source.bytesPerLine + std::size_t(x0) * 3;
                for (int sx = x0; sx < x1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const uint32_t n = uint32_t((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c) *out++ = uint8_t((sum[c] + n / 2) / n);
        }
    }
}

void scaleNearest(const RgbView& source, int width, int height, uint8_t* out) {
    for (int y = 0; y < height; ++y) {
        // Rounding down keeps the row below source.height: 120 rows shown at 240 turn y = 239 into
        // 119.
        const uint8_t* row = source.data + std::size_t(int64_t(y) * source.height / height) * source.bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + std::size_t(int64_t(x) * source.width / width) * 3;
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
        }
    }
}

}  // namespace plx::engine
