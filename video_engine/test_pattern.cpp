#include "video_engine/test_pattern.h"

#include "video_engine/frame_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace plx::engine {

namespace {

constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                 {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
constexpr int kBandTop = 40, kBandBottom = 80;  // the ball stays inside this band
constexpr int kBallRadius = 12;
constexpr uint8_t kBand[3] = {40, 40, 90}, kBall[3] = {250, 200, 30};
constexpr std::size_t kRowBytes = std::size_t(kFrameWidth) * 3;

using Row = std::array<uint8_t, kRowBytes>;

// The three kinds of row without the ball: bars above the band, the band, the ramp below.
struct Rows {
    Row bars{}, band{}, ramp{};
    Rows() {
        for (int x = 0; x < kFrameWidth; ++x) {
            std::memcpy(&bars[std::size_t(x) * 3], kBars[x * 8 / kFrameWidth], 3);
            std::memcpy(&band[std::size_t(x) * 3], kBand, 3);
            const uint8_t grey = uint8_t(x * 255 / (kFrameWidth - 1));
            std::memset(&ramp[std::size_t(x) * 3], grey, 3);
        }
    }
};

}  // namespace

void renderTestPattern(uint32_t index, uint8_t* frame) {
    // It stands for a camera in a call: whole rows are copied and only the ball is drawn.
    static const Rows rows;
    // The ball bounces from side to side, 4 pixels a frame, and bobs inside its band.
    const int travel = kFrameWidth - 2 * kBallRadius;
    const int bob = int(index % 8);
    const int pos = int((index * 4) % uint32_t(2 * travel));
    const int cx = kBallRadius + (pos < travel ? pos : 2 * travel - pos);
    const int cy = (kBandTop + kBandBottom) / 2 + (bob < 4 ? bob : 8 - bob) - 2;
    for (int y = 0; y < kFrameHeight; ++y) {
        uint8_t* row = frame + std::size_t(y) * kRowBytes;
        if (y < kBandTop) {
            std::memcpy(row, rows.bars.data(), kRowBytes);
            continue;
        }
        if (y >= kBandBottom) {
            std::memcpy(row, rows.ramp.data(), kRowBytes);
            continue;
        }
        std::memcpy(row, rows.band.data(), kRowBytes);
        const int dy = y - cy;
        if (dy * dy > kBallRadius * kBallRadius) continue;
        for (int x = cx - kBallRadius; x <= cx + kBallRadius; ++x) {
            const int dx = x - cx;
            if (x >= 0 && x < kFrameWidth && dx * dx + dy * dy <= kBallRadius * kBallRadius)
                std::memcpy(row + std::size_t(x) * 3, kBall, 3);
        }
    }
}

void renderTestPatternSized(uint32_t index, int width, int height, uint8_t* out) {
    // The 160 x 120 picture's geometry, every length times the scale.
    const int scale = std::max(1, width / kFrameWidth);
    const int bandTop = kBandTop * scale, bandBottom = kBandBottom * scale, radius = kBallRadius * scale;
    const int travel = width - 2 * radius;
    const int bob = int(index % 8);
    const int pos = int((index * 4 * uint32_t(scale)) % uint32_t(2 * travel));
    const int cx = radius + (pos < travel ? pos : 2 * travel - pos);
    const int cy = (bandTop + bandBottom) / 2 + ((bob < 4 ? bob : 8 - bob) - 2) * scale;
    const std::size_t rowBytes = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out + std::size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + std::size_t(x) * 3;
            if (y < bandTop) {
                std::memcpy(p, kBars[x * 8 / width], 3);
            } else if (y >= bandBottom) {
                std::memset(p, x * 255 / (width - 1), 3);
            } else {
                const int dx = x - cx, dy = y - cy;
                std::memcpy(p, dx * dx + dy * dy <= radius * radius ? kBall : kBand, 3);
            }
        }
    }
}

}  // namespace plx::engine
