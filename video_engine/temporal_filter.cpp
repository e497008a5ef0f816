#include "video_engine/temporal_filter.h"

namespace plx::engine {

namespace {
constexpr int kFraction = 16;  // estimate units per level (the shift by 4 below)
constexpr int kJump = TemporalFilter::kJumpLevels * kFraction;

// The weight of the new value grows with the change: 1/8 below 2 levels (noise: about
// a third of its spread is left), 1/4 below 3, 1/2 below kJumpLevels (a slow change of
// the scene catches up within a few frames), and all of it from there. Written with
// masks in 16-bit lanes instead of branches, so the compiler vectorises the loop.
// Built for AVX2 as well (twice the lanes), chosen when the program starts.
__attribute__((target_clones("avx2", "default"))) void filterBytes(uint16_t* __restrict estimate,
                                                                  uint8_t* __restrict out) {
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        const int16_t now = int16_t(out[i] * kFraction);
        const int16_t d = int16_t(now - int16_t(estimate[i]));
        const int16_t sign = int16_t(d >> 15);  // all ones when negative
        const int16_t a = int16_t((d ^ sign) - sign);
        const int16_t half = int16_t(-(a >= 3 * kFraction)), quarter = int16_t(-(a >= 2 * kFraction));
        const int16_t jump = int16_t(-(a >= kJump));
        int16_t step = int16_t(a >> 3);
        step = int16_t(step + ((int16_t((a >> 2) - (a >> 3))) & quarter));
        step = int16_t(step + ((int16_t((a >> 1) - (a >> 2))) & half));
        const int16_t moved = int16_t(int16_t(estimate[i]) + ((step ^ sign) - sign));
        const int16_t next = int16_t((moved & ~jump) | (now & jump));
        estimate[i] = uint16_t(next);
        out[i] = uint8_t((next + kFraction / 2) >> 4);
    }
}
}  // namespace

void TemporalFilter::apply(uint8_t* frame) {
    if (!started_) {
        estimate_.resize(kFrameBytes);
        for (std::size_t i = 0; i < kFrameBytes; ++i) estimate_[i] = uint16_t(frame[i] * kFraction);
        started_ = true;
        return;
    }
    filterBytes(estimate_.data(), frame);
}

}  // namespace plx::engine
