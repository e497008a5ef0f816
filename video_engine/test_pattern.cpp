#include "video_engine/test_pattern.h"

#include "video_engine/frame_codec.h"

namespace plx::engine {

namespace {

constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                 {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
constexpr int kBandTop = 40, kBandBottom = 80;  // the ball stays inside this band
constexpr int kBallRadius = 12;

}  // namespace

void renderTestPattern(uint32_t index, uint8_t* frame) {
    // The ball bounces from side to side, 4 pixels a frame, and bobs inside its band.
    const int travel = kFrameWidth - 2 * kBallRadius;
    const int bob = int(index % 8);
    const int pos = int((index * 4) % uint32_t(2 * travel));
    const int cx = kBallRadius + (pos < travel ? pos : 2 * travel - pos);
    const int cy = (kBandTop + kBandBottom) / 2 + (bob < 4 ? bob : 8 - bob) - 2;
    uint8_t* p = frame;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x, p += 3) {
            if (y >= kBandTop && y < kBandBottom) {
                const int dx = x - cx, dy = y - cy;
                const bool ball = dx * dx + dy * dy <= kBallRadius * kBallRadius;
                p[0] = ball ? 250 : 40;
                p[1] = ball ? 200 : 40;
                p[2] = ball ? 30 : 90;
            } else if (y < kBandTop) {
                const uint8_t* bar = kBars[x * 8 / kFrameWidth];
                p[0] = bar[0];
                p[1] = bar[1];
                p[2] = bar[2];
            } else {
                const uint8_t grey = uint8_t(x * 255 / (kFrameWidth - 1));
                p[0] = p[1] = p[2] = grey;
            }
        }
    }
}

}  // namespace plx::engine
