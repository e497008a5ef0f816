// The VP8 coder of the larger picture: the test pattern comes back close to itself, and the
// decoder refuses frames of another size, inter frames without their keyframe and garbage.
#include "video_engine/test_pattern.h"
#include "video_engine/vp8_codec.h"
#include "video_engine/frame_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace plx::engine;

namespace {

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> pattern(uint32_t index, int w, int h) {
    std::vector<uint8_t> p(std::size_t(w) * h * 3);
    renderTestPatternSized(index, w, h, p.data());
    return p;
}

TEST(TestPatternSized, AtTheFrameSizeItIsThePlainPattern) {
    for (uint32_t i : {0u, 5u, 37u, 200u}) {
        std::vector<uint8_t> plain(kFrameBytes);
        renderTestPattern(i, plain.data());
        EXPECT_EQ(pattern(i, kFrameWidth, kFrameHeight), plain) << i;
    }
}

struct SizeCase {
    int width, height;
};

class Vp8RoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Vp8RoundTrip, PatternComesBackClose) {
    const auto [w, h] = GetParam();
    auto encoder = Vp8Encoder::open(w, h, {1000, 15});
    ASSERT_TRUE(encoder);
    Vp8Decoder decoder;
    double worst = 99;
    for (uint32_t i = 0; i < 30; ++i) {
        const auto picture = pattern(i, w, h);
        bool key = false;
        const auto frame = encoder->encode(picture.data(), i * 66, false, 99985, key);
        ASSERT_FALSE(frame.empty()) << i;
        EXPECT_EQ(key, i == 0) << i;
        ASSERT_TRUE(decoder.decode(frame, w, h)) << i;
        ASSERT_EQ(decoder.picture().size(), picture.size());
        if (i >= 5) worst = std::min(worst, psnr(decoder.picture(), picture));
    }
    EXPECT_GT(worst, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Vp8RoundTrip, ::testing::Values(SizeCase{640, 480}, SizeCase{320, 240}));

TEST(Vp8Decoder, RefusesWhatItCannotShow) {
    auto encoder = Vp8Encoder::open(320, 240, {500, 15});
    ASSERT_TRUE(encoder);
    bool key = false;
    const auto p0 = pattern(0, 320, 240), p1 = pattern(1, 320, 240);
    const auto k = encoder->encode(p0.data(), 0, false, 99985, key);
    const std::vector<uint8_t> keyframe(k.begin(), k.end());
    ASSERT_TRUE(key);
    const auto d = encoder->encode(p1.data(), 66, false, 99985, key);
    const std::vector<uint8_t> inter(d.begin(), d.end());
    ASSERT_FALSE(key);

    Vp8Decoder decoder;
    EXPECT_FALSE(decoder.decode(inter, 320, 240)) << "an inter frame before its keyframe";
    EXPECT_FALSE(decoder.decode(keyframe, 640, 480)) << "the keyframe names another size";
    std::vector<uint8_t> huge = keyframe;
    huge[6] = 0xFF;
    huge[7] = 0x3F;  // 16383 pixels wide
    EXPECT_FALSE(decoder.decode(huge, 320, 240));
    const std::vector<uint8_t> garbage(200, 0x5A);
    EXPECT_FALSE(decoder.decode(garbage, 320, 240));
    EXPECT_TRUE(decoder.decode(keyframe, 320, 240));
    EXPECT_TRUE(decoder.decode(inter, 320, 240));
    decoder.reset();
    EXPECT_FALSE(decoder.decode(inter, 320, 240)) << "reset forgets the keyframe";
}

TEST(Vp8Encoder, ForcedKeyframeAndTooLargeFrame) {
    auto encoder = Vp8Encoder::open(640, 480, {1000, 30});
    ASSERT_TRUE(encoder);
    bool key = false;
    const auto p = pattern(3, 640, 480);
    ASSERT_FALSE(encoder->encode(p.data(), 0, false, 99985, key).empty());
    ASSERT_FALSE(encoder->encode(p.data(), 33, false, 99985, key).empty());
    EXPECT_FALSE(key);
    ASSERT_FALSE(encoder->encode(p.data(), 66, true, 99985, key).empty());
    EXPECT_TRUE(key);
    // A frame that does not fit is dropped, and the one after it is a keyframe.
    EXPECT_TRUE(encoder->encode(p.data(), 100, true, 10, key).empty());
    ASSERT_FALSE(encoder->encode(p.data(), 133, false, 99985, key).empty());
    EXPECT_TRUE(key);
    EXPECT_FALSE(Vp8Encoder::open(641, 480, {1000, 30}));
    EXPECT_FALSE(Vp8Encoder::open(640, 480, {0, 30}));
}

}  // namespace
