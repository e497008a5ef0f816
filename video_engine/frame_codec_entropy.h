// The entropy stage of difference frames: pixels as symbols (a zero run, a small change
// of all three channels in steps, or an escape with three exact bytes) coded with
// canonical prefix codes made for each frame. Much faster than a general-purpose coder
// and smaller on camera pictures, whose difference is mostly small noise-sized steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plx::engine::entropy {

// Codes `pixels` RGB pixels of `difference` into `out` (room bytes); the coded size, or 0
// when it does not fit.
std::size_t encode(const uint8_t* difference, std::size_t pixels, uint8_t* out, std::size_t room);

// Decodes exactly `pixels` pixels; false for anything that is not one complete,
// well-formed coding of them (nothing is written past pixels * 3 bytes).
bool decode(std::span<const uint8_t> coded, std::size_t pixels, uint8_t* difference);

}  // namespace plx::engine::entropy
