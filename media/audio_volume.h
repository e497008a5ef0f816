// The volume sliders' gain on 8-bit unsigned sound (128 is silence): the lowest position
// mutes, the middle one leaves the sound as it is, the highest adds 12 dB. Loud sound is
// clipped at the ends of the byte's range, never wrapped round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plx {

// The gain factor of a slider position; positions beyond the ends count as the ends.
double volumeGain(int position);
// Applies the gain of the position in place; the middle position changes nothing.
void applyVolume(std::uint8_t* samples, std::size_t count, int position);
// The same gain on 16-bit signed sound (0 is silence), clipped at the ends of its range.
void applyVolume(std::int16_t* samples, std::size_t count, int position);

}  // namespace plx
