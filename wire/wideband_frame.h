// One wideband speech frame between two Parlix copies: the payload of an "OPU" data message.
//   offset 0  uint16, big-endian  sequence number of the frame, +1 per frame, wrapping
//   offset 2  uint32, big-endian  timestamp: the frame's first sample, in samples at 16000/s,
//                                 wrapping; it runs on across pauses in talk, so the
//                                 receiver can tell a pause from a loss and measure delay
//   offset 6  1..1275 bytes       one Opus packet of 20 ms, mono, 16000 samples/s
// Anything shorter, longer, or with an empty packet is refused whole.
#pragma once

#include "wire/plx_upgrade.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kWideband = PLX_CODE_WIDEBAND;
inline constexpr std::size_t kWidebandHeaderBytes = 6;
inline constexpr std::size_t kOpusMaxPacketBytes = 1275;  // the codec's own limit for one frame
inline constexpr std::size_t kWidebandMaxPayload = kWidebandHeaderBytes + kOpusMaxPacketBytes;
inline constexpr int kWidebandRate = 16000;
inline constexpr int kWidebandFrameSamples = 320;  // 20 ms

struct WidebandFrame {
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::string_view packet;  // points into the parsed payload
};

// The payload of an "OPU" message; nullopt when it breaks the layout above.
std::optional<WidebandFrame> parseWidebandFrame(std::string_view payload);
// The whole "OPU" data message (header, payload, terminator); "" for a packet the layout
// cannot carry (empty or longer than 1275 bytes).
std::string widebandMessage(std::uint16_t sequence, std::uint32_t timestamp, std::string_view packet);

}  // namespace plx::wire
