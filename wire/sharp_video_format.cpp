#include "wire/sharp_video_format.h"

#include "wire/wire_format.h"

#include <cstring>

namespace plx::wire {

namespace {

constexpr std::uint8_t kKeyframeFlag = 0x01;

void put16(std::string& out, std::uint32_t v) {
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}
std::uint32_t get16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t get32(const unsigned char* p) { return get16(p) << 16 | get16(p + 2); }

}  // namespace

bool isSharpSize(int width, int height) {
    const SharpSize s{width, height};
    return s == kSharpLarge || s == kSharpSmall;
}

bool buildSharpFrame(std::string& out, const SharpFrameHeader& h, std::span<const std::uint8_t> vp8) {
    if (!isSharpSize(h.width, h.height) || vp8.empty() || vp8.size() > kSharpFrameMaxBytes) return false;
    startDataMessage(out, kSharpVideo, kSharpHeaderBytes + vp8.size());
    out.push_back(char(kSharpVideoVersion));
    out.push_back(char(h.keyframe ? kKeyframeFlag : 0));
    put32(out, h.frameNumber);
    put16(out, std::uint32_t(h.width));
    put16(out, std::uint32_t(h.height));
    put32(out, h.captureMs);
    out.append(reinterpret_cast<const char*>(vp8.data()), vp8.size());
    endDataMessage(out);
    return true;
}

std::optional<SharpFrame> parseSharpFrame(std::string_view payload) {
    if (payload.size() <= kSharpHeaderBytes || payload.size() > kSharpHeaderBytes + kSharpFrameMaxBytes)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    if (p[0] != kSharpVideoVersion || (p[1] & ~kKeyframeFlag) != 0) return std::nullopt;
    SharpFrame f;
    f.header.keyframe = (p[1] & kKeyframeFlag) != 0;
    f.header.frameNumber = get32(p + 2);
    f.header.width = int(get16(p + 6));
    f.header.height = int(get16(p + 8));
    f.header.captureMs = get32(p + 10);
    if (!isSharpSize(f.header.width, f.header.height)) return std::nullopt;
    f.vp8 = {p + kSharpHeaderBytes, payload.size() - kSharpHeaderBytes};
    return f;
}

std::string buildKeyframeAsk(std::uint32_t lastShown) {
    std::string payload;
    payload.push_back(char(kSharpVideoVersion));
    put32(payload, lastShown);
    std::string out;
    startDataMessage(out, kKeyframeAsk, payload.size());
    out += payload;
    endDataMessage(out);
    return out;
}

std::optional<std::uint32_t> parseKeyframeAsk(std::string_view payload) {
    if (payload.size() != kKeyframeAskBytes) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    if (p[0] != kSharpVideoVersion) return std::nullopt;
    return get32(p + 1);
}

}  // namespace plx::wire
