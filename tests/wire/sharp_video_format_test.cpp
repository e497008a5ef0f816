// The payloads of the larger picture: what the builder writes the parser reads back, and
// every malformed payload is refused.
#include "wire/sharp_video_format.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plx::wire;

namespace {

std::string payloadOf(const std::string& message) {
    return message.substr(kHeaderLength, message.size() - kHeaderLength - kDataTerminator.size());
}

std::string validPayload(std::size_t frameBytes = 20, bool key = true) {
    std::vector<std::uint8_t> vp8(frameBytes, 0xAB);
    std::string message;
    EXPECT_TRUE(buildSharpFrame(message, {key, 0x01020304u, 640, 480, 0xA0B0C0D0u}, vp8));
    return payloadOf(message);
}

TEST(SharpVideoFormat, RoundTrip) {
    for (const SharpSize size : {kSharpLarge, kSharpSmall}) {
        for (const bool key : {true, false}) {
            const std::vector<std::uint8_t> vp8{1, 2, 3, 4, 5};
            std::string message;
            ASSERT_TRUE(buildSharpFrame(message, {key, 4000000000u, size.width, size.height, 123456u}, vp8));
            EXPECT_EQ(message.substr(0, 8), "VP800019");
            EXPECT_TRUE(message.ends_with("<E>"));
            const std::string payload = payloadOf(message);  // the frame points into it
            const auto parsed = parseSharpFrame(payload);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->header.keyframe, key);
            EXPECT_EQ(parsed->header.frameNumber, 4000000000u);
            EXPECT_EQ(parsed->header.width, size.width);
            EXPECT_EQ(parsed->header.height, size.height);
            EXPECT_EQ(parsed->header.captureMs, 123456u);
            EXPECT_EQ(std::vector<std::uint8_t>(parsed->vp8.begin(), parsed->vp8.end()), vp8);
        }
    }
}

TEST(SharpVideoFormat, BuilderRefusesWhatTheParserWould) {
    std::string message = "untouched";
    const std::vector<std::uint8_t> one{1};
    EXPECT_FALSE(buildSharpFrame(message, {true, 0, 160, 120, 0}, one));  // the plain frame's size
    EXPECT_FALSE(buildSharpFrame(message, {true, 0, 640, 480, 0}, {}));
    const std::vector<std::uint8_t> tooLarge(kSharpFrameMaxBytes + 1);
    EXPECT_FALSE(buildSharpFrame(message, {true, 0, 640, 480, 0}, tooLarge));
    EXPECT_EQ(message, "untouched");
    // The largest frame fills the five-digit length exactly.
    const std::vector<std::uint8_t> largest(kSharpFrameMaxBytes);
    ASSERT_TRUE(buildSharpFrame(message, {true, 0, 640, 480, 0}, largest));
    EXPECT_EQ(message.substr(0, 8), "VP899999");
    EXPECT_TRUE(parseSharpFrame(payloadOf(message)));
}

TEST(SharpVideoFormat, MalformedPayloadsAreRefused) {
    const std::string good = validPayload();
    ASSERT_TRUE(parseSharpFrame(good));
    struct Case {
        const char* what;
        std::string payload;
    };
    auto with = [&](std::size_t at, char value) {
        std::string p = good;
        p[at] = value;
        return p;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, kSharpHeaderBytes)},
        {"one short of a header", good.substr(0, kSharpHeaderBytes - 1)},
        {"version 0", with(0, 0)},
        {"version 2", with(0, 2)},
        {"unknown flag", with(1, 0x03)},
        {"width 641", with(7, char(0x81))},
        {"height 0", [&] { std::string p = with(8, 0); p[9] = 0; return p; }()},
        {"width of 320 with height 480", with(7, char(0x40)).replace(6, 1, 1, char(0x01))},
        {"too long", std::string(kSharpHeaderBytes + kSharpFrameMaxBytes + 1, '\0').replace(0, 14, good.substr(0, 14))},
    };
    for (const Case& c : cases) EXPECT_FALSE(parseSharpFrame(c.payload)) << c.what;
}

TEST(SharpVideoFormat, KeyframeAsk) {
    const std::string message = buildKeyframeAsk(77);
    EXPECT_EQ(message.substr(0, 8), "VKR00005");
    EXPECT_EQ(parseKeyframeAsk(payloadOf(message)), 77u);
    EXPECT_FALSE(parseKeyframeAsk(""));
    EXPECT_FALSE(parseKeyframeAsk(std::string("\x01\0\0\0", 4)));
    EXPECT_FALSE(parseKeyframeAsk(std::string("\x01\0\0\0\0\0", 6)));
    EXPECT_FALSE(parseKeyframeAsk(std::string("\x02\0\0\0\0", 5)));
}

}  // namespace
