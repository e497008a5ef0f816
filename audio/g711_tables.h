// The two mu-law tables of the GSM wrapper, from the G.711 rules with the 16-bit scale
// stretched by 32767/32632 so that full-scale codes reach the codec's full range.
#pragma once

#include <array>
#include <cstdint>

namespace plx::audio::g711 {

inline constexpr int kCompressEntries = 8192;  // indexed by a 13-bit two's-complement value

// mu-law code -> 16-bit sample.
constexpr std::int16_t expandCode(int m) {
    const int u = ~m & 0xFF;
    const int t = (((u & 0x0F) * 8) + 132) << ((u >> 4) & 7);
    const int value = (u & 0x80) ? 132 - t : t - 132;
    return static_cast<std::int16_t>(value * 32767 / 32632);  // C++ division cuts toward zero
}

// G.711 mu-law encoder on the 14-bit scale.
constexpr std::uint8_t encode14(int p) {
    int mask = 0xFF;
    if (p < 0) {
        p = -p;
        mask = 0x7F;
    }
    if (p > 8159) p = 8159;
    const int sum = p + 33;
    constexpr int upper[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    for (int s = 0; s < 8; ++s)
        if (sum <= upper[s]) return static_cast<std::uint8_t>(((s << 4) | ((sum >> (s + 1)) & 0x0F)) ^ mask);
    return static_cast<std::uint8_t>(0x7F ^ mask);
}

// 13-bit value i (-4096..4095) -> mu-law code.
constexpr std::uint8_t compressValue(int i) {
    const int y = (8 * i + 3) * 32632 / 32767;
    return encode14(y / 4);
}

inline constexpr std::array<std::int16_t, 256> kExpand = [] {
    std::array<std::int16_t, 256> t{};
    for (int m = 0; m < 256; ++m) t[static_cast<std::size_t>(m)] = expandCode(m);
    return t;
}();

inline constexpr std::array<std::uint8_t, kCompressEntries> kCompress = [] {
    std::array<std::uint8_t, kCompressEntries> t{};
    for (int idx = 0; idx < kCompressEntries; ++idx) t[static_cast<std::size_t>(idx)] = compressValue(idx < 4096 ? idx : idx - 8192);
    return t;
}();

constexpr std::uint8_t compressAt(int i) { return kCompress[static_cast<std::size_t>(i & 0x1FFF)]; }
constexpr std::int16_t expandAt(std::uint8_t m) { return kExpand[m]; }

}  // namespace plx::audio::g711
