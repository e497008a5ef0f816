// The payloads of the larger picture that only two Parlix copies speak ("VP8" and "VKR").
//
// "VP8" payload, 14 bytes of header, then one VP8 frame (big-endian numbers):
//   0      version (1)
//   1      flags: bit 0 keyframe; the other bits are 0
//   2..5   frame number: counts the coded frames of a call; a gap means one went missing
//   6..7   width, 8..9 height: 640 x 480 or 320 x 240
//   10..13 capture time, milliseconds of the sender's monotonic clock (for measurements)
//   14..   the VP8 frame, at least one byte; header and frame within the 99999-byte payload
// "VKR" payload, 5 bytes: version (1), then the number of the last frame shown (0 before any).
#pragma once

#include "wire/plx_upgrade.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kSharpVideo = PLX_CODE_SHARP_VIDEO;
inline constexpr std::string_view kKeyframeAsk = PLX_CODE_KEYFRAME_ASK;
inline constexpr std::uint8_t kSharpVideoVersion = 1;
inline constexpr std::size_t kSharpHeaderBytes = 14;
inline constexpr std::size_t kKeyframeAskBytes = 5;
// The largest VP8 frame one message carries.
inline constexpr std::size_t kSharpFrameMaxBytes = 99999 - kSharpHeaderBytes;

struct SharpSize {
    int width, height;
    bool operator==(const SharpSize&) const = default;
};
inline constexpr SharpSize kSharpLarge{640, 480};
inline constexpr SharpSize kSharpSmall{320, 240};
bool isSharpSize(int width, int height);

struct SharpFrameHeader {
    bool keyframe = false;
    std::uint32_t frameNumber = 0;
    int width = 0, height = 0;
    std::uint32_t captureMs = 0;
};

struct SharpFrame {
    SharpFrameHeader header;
    std::span<const std::uint8_t> vp8;  // points into the parsed payload
};

// Whole data message ("VP8", length, payload, "<E>") into `out`; false (out untouched)
// when the size is not one of the path's or the frame is empty or too large.
bool buildSharpFrame(std::string& out, const SharpFrameHeader& header, std::span<const std::uint8_t> vp8);
// Strict: anything but a complete payload of this version is refused.
std::optional<SharpFrame> parseSharpFrame(std::string_view payload);

std::string buildKeyframeAsk(std::uint32_t lastShown);
std::optional<std::uint32_t> parseKeyframeAsk(std::string_view payload);

}  // namespace plx::wire
