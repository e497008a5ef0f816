// The wideband frame's layout: built and parsed in one place, and every malformed payload refused.
#include "wire/wideband_frame.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <string>

using namespace plx::wire;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(WidebandFrame, ParseTable) {
    struct Case {
        const char* what;
        std::string payload;
        bool ok;
        std::uint16_t sequence;
        std::uint32_t timestamp;
        std::size_t packetBytes;
    };
    const Case cases[] = {
        {"empty", "", false, 0, 0, 0},
        {"header cut short", bytes({0, 1, 0, 0, 1}), false, 0, 0, 0},
        {"header without a packet", bytes({0, 1, 0, 0, 1, 64}), false, 0, 0, 0},
        {"one-byte packet", bytes({0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x08}), true, 0x1234, 0xDEADBEEF, 1},
        {"high bits kept unsigned", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), true, 0xFFFF, 0xFFFFFFFF, 1},
        {"largest packet", std::string(6, '\0') + std::string(1275, 'x'), true, 0, 0, 1275},
        {"one byte too long", std::string(6, '\0') + std::string(1276, 'x'), false, 0, 0, 0},
        {"far too long", std::string(29000, 'x'), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto f = parseWidebandFrame(c.payload);
        ASSERT_EQ(f.has_value(), c.ok) << c.what;
        if (!f) continue;
        EXPECT_EQ(f->sequence, c.sequence) << c.what;
        EXPECT_EQ(f->timestamp, c.timestamp) << c.what;
        EXPECT_EQ(f->packet.size(), c.packetBytes) << c.what;
        EXPECT_EQ(f->packet, std::string_view(c.payload).substr(6)) << c.what;
    }
}

TEST(WidebandFrame, MessageRoundTripsThroughTheDataHeader) {
    const std::string packet = bytes({0x08, 0x00, 0x3C, 0x45, 0x3E});  // "<E>" inside stays binary data
    const std::string m = widebandMessage(0xBEEF, 0x01020304, packet);
    ASSERT_EQ(m.substr(0, 8), "OPU00011");
    ASSERT_TRUE(hasValidHeader(m));
    EXPECT_EQ(readLengthField(m), 11);
    EXPECT_EQ(m.substr(m.size() - 3), "<E>");
    const auto f = parseWidebandFrame(std::string_view(m).substr(8, 11));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sequence, 0xBEEF);
    EXPECT_EQ(f->timestamp, 0x01020304u);
    EXPECT_EQ(f->packet, packet);
}

TEST(WidebandFrame, BuilderRefusesPacketsTheLayoutCannotCarry) {
    EXPECT_EQ(widebandMessage(1, 2, ""), "");
    EXPECT_EQ(widebandMessage(1, 2, std::string(1276, 'x')), "");
    EXPECT_EQ(widebandMessage(1, 2, std::string(1275, 'x')).size(), 8 + 6 + 1275 + 3);
}

}  // namespace
