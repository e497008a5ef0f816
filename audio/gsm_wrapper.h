// GSM 06.10 compression of 8-bit sound: phone quality codes every sample, radio quality
// every second one. One codec state serves both directions, in call order.
#pragma once

#include "wire/plx_wire.h"

#include <cstdint>

namespace plx::audio::gsm {

inline constexpr int kFrameSamples = PLX_GSM_FRAME_SAMPLES;
inline constexpr int kFrameBytes = PLX_GSM_FRAME_BYTES;

std::int32_t start();
std::int32_t stop();
std::int32_t compress(const std::uint8_t* input, std::int32_t count, std::int32_t quality, std::uint8_t* output);
std::int32_t uncompress(const std::uint8_t* block, std::int32_t count, std::uint8_t* output);

// 8-bit sample -> codec sample, and codec sample -> mu-law code.
std::int16_t toCodecSample(std::uint8_t byte);
std::uint8_t toCode(std::int16_t sample);
std::uint8_t codeToByte(std::uint8_t code);

}  // namespace plx::audio::gsm
