// The synthetic test picture: still colour bars with a grey ramp, and a ball that moves
// across the middle band, so that only part of each frame changes.
#pragma once

#include <cstdint>

namespace plx::engine {

// Fills one 160 x 120 RGB24 frame; the same index always gives the same picture.
void renderTestPattern(uint32_t index, uint8_t* frame);

}  // namespace plx::engine
