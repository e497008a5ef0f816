#include "video_engine/yuv_convert.h"

#include <algorithm>

namespace plx::engine {

namespace {
// Fixed point in 1/256.
inline uint8_t clamp255(int v) { return uint8_t(std::clamp(v, 0, 255)); }
inline int lumaOf(const uint8_t* p) { return (66 * p[0] + 129 * p[1] + 25 * p[2] + 128 + (16 << 8)) >> 8; }
}  // namespace

void rgbToI420(const uint8_t* rgb, int width, int height, const I420View& out) {
    const std::size_t line = std::size_t(width) * 3;
    for (int y = 0; y < height; y += 2) {
        const uint8_t* r0 = rgb + std::size_t(y) * line;
        const uint8_t* r1 = r0 + line;
        uint8_t* y0 = out.y + std::size_t(y) * out.strideY;
        uint8_t* y1 = y0 + out.strideY;
        uint8_t* u = out.u + std::size_t(y / 2) * out.strideU;
        uint8_t* v = out.v + std::size_t(y / 2) * out.strideV;
        for (int x = 0; x < width; x += 2) {
            const uint8_t* a = r0 + x * 3;
            const uint8_t* b = r1 + x * 3;
            y0[x] = uint8_t(lumaOf(a));
            y0[x + 1] = uint8_t(lumaOf(a + 3));
            y1[x] = uint8_t(lumaOf(b));
            y1[x + 1] = uint8_t(lumaOf(b + 3));
            const int r = a[0] + a[3] + b[0] + b[3], g = a[1] + a[4] + b[1] + b[4], bl = a[2] + a[5] + b[2] + b[5];
            u[x / 2] = clamp255(((-38 * r - 74 * g + 112 * bl + 512) >> 10) + 128);
            v[x / 2] = clamp255(((112 * r - 94 * g - 18 * bl + 512) >> 10) + 128);
        }
    }
}

void i420ToRgb(const I420ConstView& in, int width, int height, uint8_t* rgb) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* ys = in.y + std::size_t(y) * in.strideY;
        const uint8_t* us = in.u + std::size_t(y / 2) * in.strideU;
        const uint8_t* vs = in.v + std::size_t(y / 2) * in.strideV;
        uint8_t* out = rgb + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            const int c = 298 * (ys[x] - 16), d = us[x / 2] - 128, e = vs[x / 2] - 128;
            *out++ = clamp255((c + 409 * e + 128) >> 8);
            *out++ = clamp255((c - 100 * d - 208 * e + 128) >> 8);
            *out++ = clamp255((c + 516 * d + 128) >> 8);
        }
    }
}

}  // namespace plx::engine
