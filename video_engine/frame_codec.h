// Frame coding: thresholded differences and the compact lossless coding of full and
// difference frames carried by "KEN" and "DEN" messages.
#pragma once

#include "wire/plx_wire.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plx::engine {

inline constexpr int kFrameWidth = PLX_FRAME_WIDTH;
inline constexpr int kFrameHeight = PLX_FRAME_HEIGHT;
inline constexpr std::size_t kFrameBytes = PLX_FRAME_BYTES;

// For every pixel whose largest channel change is at least `threshold`, difference[i] is
// frame[i] - reference[i] (mod 256) rounded to the nearest multiple of the threshold (kept
// inside 0..255 once added to the reference); zero for the pixels below it (noise the peer
// may skip). So reference + difference is never `threshold` or more away from the frame,
// and the camera's small noise costs few bits. A trailing partial pixel is compared byte
// by byte. Threshold 0 or 1 keeps every change exactly.
void deltaFrame(const uint8_t* reference, const uint8_t* frame, std::size_t count, int threshold,
                uint8_t* difference);

// result[i] = reference[i] + difference[i] (mod 256): what the receiver shows.
void applyDelta(const uint8_t* reference, const uint8_t* difference, std::size_t count, uint8_t* result);

// Coded forms: one tag byte, then the coding. Full frames: a zlib stream of the frame
// after a left-neighbour prediction per channel. Differences: the pixel symbols of
// frame_codec_entropy.h. The tag carries the format's version in its high nibble: an
// older copy, which knew tags 1 and 2 only, refuses these payloads, and this copy refuses
// its, so neither draws the other's payload as something else.
inline constexpr uint8_t kFormatVersion = 2;
enum class Method : uint8_t { Difference = kFormatVersion << 4 | 1, LeftPredicted = kFormatVersion << 4 | 2 };

// Codes exactly one frame of kFrameBytes into `output`, which must hold kFrameBytes bytes.
// Returns the coded size, or 0 when the frame has another size or the coding would not
// be smaller than the frame.
std::size_t encodeFullFrame(std::span<const uint8_t> frame, uint8_t* output);
std::size_t encodeDeltaFrame(std::span<const uint8_t> difference, uint8_t* output);

// Decodes a coded payload into exactly kFrameBytes bytes; false for anything that is not
// a complete, well-formed coding of one frame.
bool decodeFrame(std::span<const uint8_t> coded, uint8_t* frame);

}  // namespace plx::engine
