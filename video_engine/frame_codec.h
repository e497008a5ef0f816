// Frame coding: thresholded differences and the compact lossless coding of full and
// difference frames carried by "KEN" and "DEN" messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plx::engine {

inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;
inline constexpr std::size_t kFrameBytes = 57600;  // 160 x 120 x 3

// difference[i] = frame[i] - reference[i] (mod 256) for every pixel whose largest channel
// change is at least `threshold`; zero for the pixels below it (noise the peer may skip).
// A trailing partial pixel is compared byte by byte. Threshold 0 or 1 keeps every change.
void deltaFrame(const uint8_t* reference, const uint8_t* frame, std::size_t count, int threshold,
                uint8_t* difference);

// result[i] = reference[i] + difference[i] (mod 256): what the receiver shows.
void applyDelta(const uint8_t* reference, const uint8_t* difference, std::size_t count, uint8_t* result);

// Coded forms: one method byte, then a zlib stream. Full frames are coded after a
// left-neighbour prediction per channel, differences as they are (mostly zero runs).
enum class Method : uint8_t { Plain = 1, LeftPredicted = 2 };

// Codes exactly one frame of kFrameBytes into `output`, which must hold kFrameBytes bytes.
// Returns the coded size, or 0 when the frame has another size or the coding would not
// be smaller than the frame.
std::size_t encodeFullFrame(std::span<const uint8_t> frame, uint8_t* output);
std::size_t encodeDeltaFrame(std::span<const uint8_t> difference, uint8_t* output);

// Decodes a coded payload into exactly kFrameBytes bytes; false for anything that is not
// a complete, well-formed coding of one frame.
bool decodeFrame(std::span<const uint8_t> coded, uint8_t* frame);

}  // namespace plx::engine
