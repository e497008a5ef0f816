// The mu-law tables and sample conversions of the GSM wrapper.
#include "audio/g711_tables.h"
#include "audio/gsm_wrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace plx::test {
namespace {

using namespace audio;

struct ExpandCase {
    int code;
    int value;
};

TEST(GsmTables, ExpansionTellingEntries) {
    // Codes below 0x80 are the negative half and those from 0x80 up the positive one. In both, the
    // magnitude falls as the code rises, so 0x00 and 0x80 are the extremes and 0x7F and 0xFF both
    // mean zero.
    const ExpandCase cases[] = {{0x00, -32256}, {0x01, -31228}, {0x0F, -16833}, {0x10, -16062},
                                {0x70, -120},   {0x7E, -8},     {0x7F, 0},      {0x80, 32256},
                                {0xF0, 120},    {0xFE, 8},      {0xFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(g711::kExpand[static_cast<std::size_t>(c.code)], c.value) << "code " << c.code;
}

struct CompressRange {
    int from, to;  // inclusive, signed 13-bit values
    int code;
};

TEST(GsmTables, CompressionTellingEntries) {
    // Steps widen with the level: 1 has a code of its own, 16 and 17 share one, and everything
    // from 3968 up shares the top code.
    const CompressRange cases[] = {{0, 0, 0xFF},         {1, 1, 0xFE},       {15, 15, 0xF0},
                                   {16, 17, 0xEF},       {47, 47, 0xE0},     {3967, 3967, 0x81},
                                   {3968, 4095, 0x80},   {-1, -1, 0x7E},     {-17, -17, 0x6F},
                                   {-3968, -3968, 0x01}, {-4096, -3969, 0x00}};
    for (const auto& c : cases)
        for (int i = c.from; i <= c.to; ++i) EXPECT_EQ(g711::compressAt(i), c.code) << "i " << i;
    // Negative values sit in the upper half of the table.
    EXPECT_EQ(g711::kCompress[8191], 0x7E);
    // A negative value is found at its index plus 8192: -1 at 8191, and -4096 at 4096, where the
    // upper half begins.
    EXPECT_EQ(g711::kCompress[4096], 0x00);
}

TEST(GsmTables, ExpansionMagnitudesAndSymmetry) {
    for (int m = 0; m < 128; ++m) {
        // Setting the top bit changes only the sign: 0x70 expands to -120 and 0xF0 to 120.
        EXPECT_EQ(g711::kExpand[static_cast<std::size_t>(m)], -g711::kExpand[static_cast<std::size_t>(m | 0x80)]) << m;
        EXPECT_LE(g711::kExpand[static_cast<std::size_t>(m)], 0);
        EXPECT_GE(g711::kExpand[static_cast<std::size_t>(m)], -32256);
    }
}

struct ByteCase {
    int byte;
    int sample;
};

TEST(GsmTables, InputByteToCodecSample) {
    // The midpoint byte 128 becomes 120, not 0, so silence in the input differs from the zero
    // samples that pad a short frame. Bytes 0 and 1 both end at the lowest level.
    const ByteCase cases[] = {{128, 120}, {129, 373}, {127, -132}, {0, -32256}, {1, -32256}, {255, 32256}};
    for (const auto& c : cases) EXPECT_EQ(gsm::toCodecSample(static_cast<std::uint8_t>(c.byte)), c.sample) << c.byte;
}

TEST(GsmTables, CodeToOutputByte) {
    // Expansion values 0, -8, 32256 and -32256 give 128, 127, 254 and 2.
    const ByteCase cases[] = {{0x7F, 128}, {0xFF, 128}, {0x7E, 127}, {0x80, 254}, {0x00, 2}};
    for (const auto& c : cases) EXPECT_EQ(gsm::codeToByte(static_cast<std::uint8_t>(c.byte)), c.sample) << c.byte;
    // All 256 codes are tried, so the limits 2 and 254 hold for whatever code is converted.
    for (int m = 0; m < 256; ++m) {
        const int b = gsm::codeToByte(static_cast<std::uint8_t>(m));
        EXPECT_GE(b, 2) << m;
        EXPECT_LE(b, 254) << m;
    }
}

// Runs a python3 snippet printing integers; empty when python3 or audioop is missing.
std::vector<int> pythonInts(const std::string& script) {
    // The script stands inside double quotes for the shell, so it must not contain double quotes,
    // dollar signs or backticks. Warnings are silenced because newer Python versions announce that
    // audioop is deprecated.
    const std::string command = "python3 -W ignore -c \"" + script + "\" 2>/dev/null";
    std::vector<int> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    std::string text;
    char chunk[4096];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    // A failed script gives an empty result even if it had printed something, so callers can tell
    // by the count whether the reference is usable.
    if (pclose(pipe) != 0) return {};
    std::istringstream in(text);
    for (int v; in >> v;) values.push_back(v);
    return values;
}

TEST(GsmTables, ExpansionMatchesAnIndependentDecoderScaled) {
    const auto reference = pythonInts(
        "import audioop\n"
        "print(*[int.from_bytes(audioop.ulaw2lin(bytes([m]), 2), 'little', signed=True) for m in range(256)])");
    if (reference.size() != 256) GTEST_SKIP() << "python3 with audioop not available";
    for (int m = 0; m < 256; ++m) {
        // The table reaches slightly higher than the reference: code 0 decodes to -32124 there,
        // and -32124 * 32767 / 32632 = -32256 after the division cuts towards zero. That cut
        // treats both signs alike.
        const long scaled = static_cast<long>(reference[static_cast<std::size_t>(m)]) * 32767 / 32632;
        EXPECT_EQ(g711::kExpand[static_cast<std::size_t>(m)], scaled) << "code " << m;
    }
}

TEST(GsmTables, EncoderMatchesAnIndependentEncoderOnEvery14BitValue) {
    // audioop takes 16-bit samples and keeps their upper 14 bits.
    const auto reference = pythonInts(
        "import audioop\n"
        "print(*audioop.lin2ulaw(b''.join((p * 4).to_bytes(2, 'little', signed=True) for p in range(-8192, 8192)), 2))");
    if (reference.size() != 16384) GTEST_SKIP() << "python3 with audioop not available";
    // The script multiplies by 4, so -8192 to 8191 becomes -32768 to 32764 and just fits 16 bits.
    // The reference starts at -8192, hence the offset in the index.
    for (int p = -8192; p < 8192; ++p)
        ASSERT_EQ(g711::encode14(p), reference[static_cast<std::size_t>(p + 8192)]) << "p " << p;
}

// Expanded levels are compared instead of codes, because on the positive side the codes fall while
// the values rise.
TEST(GsmTables, CompressionTableIsMonotonic) {
    // A larger value never gets a code for a smaller level.
    for (int i = -4096; i < 4095; ++i)
        ASSERT_LE(g711::kExpand[g711::compressAt(i)], g711::kExpand[g711::compressAt(i + 1)]) << i;
}

}  // namespace
}  // namespace plx::test
