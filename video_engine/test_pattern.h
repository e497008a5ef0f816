// The synthetic test picture: still colour bars with a grey ramp, and a ball that moves
// across the middle band, so that only part of each frame changes.
#pragma once

#include <cstdint>

namespace plx::engine {

// Fills one 160 x 120 RGB24 frame; the same index always gives the same picture.
void renderTestPattern(uint32_t index, uint8_t* frame);
// The same picture at width x height (a multiple of 160 x 120: the larger picture); at
// 160 x 120 it equals renderTestPattern.
void renderTestPatternSized(uint32_t index, int width, int height, uint8_t* out);

}  // namespace plx::engine
