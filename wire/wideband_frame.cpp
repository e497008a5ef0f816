#include "wire/wideband_frame.h"

#include "wire/wire_format.h"

namespace plx::wire {

std::optional<WidebandFrame> parseWidebandFrame(std::string_view payload) {
    if (payload.size() <= kWidebandHeaderBytes || payload.size() > kWidebandMaxPayload) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(payload[i])); };
    WidebandFrame f;
    f.sequence = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    f.timestamp = byte(2) << 24 | byte(3) << 16 | byte(4) << 8 | byte(5);
    f.packet = payload.substr(kWidebandHeaderBytes);
    return f;
}

std::string widebandMessage(std::uint16_t sequence, std::uint32_t timestamp, std::string_view packet) {
    if (packet.empty() || packet.size() > kOpusMaxPacketBytes) return {};
    std::string out;
    out.reserve(kHeaderLength + kWidebandHeaderBytes + packet.size() + kDataTerminator.size());
    startDataMessage(out, kWideband, kWidebandHeaderBytes + packet.size());
    out += static_cast<char>(sequence >> 8);
    out += static_cast<char>(sequence & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((timestamp >> shift) & 0xFF);
    out += packet;
    endDataMessage(out);
    return out;
}

}  // namespace plx::wire
