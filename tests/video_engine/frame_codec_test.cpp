#include "video_engine/frame_codec.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

namespace plx::engine {
namespace {

using Frame = std::vector<uint8_t>;

Frame pattern(uint32_t index) {
    Frame f(kFrameBytes);
    renderTestPattern(index, f.data());
    return f;
}

Frame noise(uint32_t seed) {
    std::mt19937 random(seed);
    Frame f(kFrameBytes);
    for (auto& b : f) b = uint8_t(random());
    return f;
}

Frame zlibOf(const Frame& data, uint8_t method) {
    uLongf size = compressBound(uLong(data.size()));
    Frame out(1 + size);
    out[0] = method;
    EXPECT_EQ(compress2(out.data() + 1, &size, data.data(), uLong(data.size()), 6), Z_OK);
    out.resize(1 + size);
    return out;
}

struct DeltaCase {
    std::array<uint8_t, 3> reference, frame;
    int threshold;
    std::array<uint8_t, 3> difference;
};

TEST(DeltaFrame, KeepsWholePixelsWhoseLargestChangeReachesTheThreshold) {
    const DeltaCase cases[] = {
        {{10, 10, 10}, {11, 10, 10}, 2, {0, 0, 0}},
        {{10, 10, 10}, {11, 10, 10}, 1, {1, 0, 0}},
        {{10, 10, 10}, {11, 10, 10}, 0, {1, 0, 0}},
        {{10, 10, 10}, {12, 10, 10}, 2, {2, 0, 0}},
        {{10, 10, 10}, {12, 10, 10}, 3, {0, 0, 0}},
        {{10, 10, 10}, {10, 8, 10}, 3, {0, 0, 0}},
        {{10, 10, 10}, {10, 7, 10}, 3, {0, 253, 0}},
        {{10, 20, 30}, {13, 19, 30}, 3, {3, 255, 0}},  // the small change rides along
        {{250, 0, 0}, {5, 0, 0}, 3, {11, 0, 0}},       // modulo 256
        {{0, 255, 0}, {255, 0, 0}, 2, {255, 1, 0}},
        {{7, 7, 7}, {7, 7, 7}, 0, {0, 0, 0}},
    };
    for (const DeltaCase& c : cases) {
        std::array<uint8_t, 3> difference{9, 9, 9}, result{};
        deltaFrame(c.reference.data(), c.frame.data(), 3, c.threshold, difference.data());
        EXPECT_EQ(difference, c.difference) << "threshold " << c.threshold << " frame " << int(c.frame[0]);
        applyDelta(c.reference.data(), difference.data(), 3, result.data());
        const bool dropped = c.difference == std::array<uint8_t, 3>{};
        EXPECT_EQ(result, dropped ? c.reference : c.frame);
    }
}

TEST(DeltaFrame, ComparesATrailingPartialPixelByteByByte) {
    const uint8_t reference[5] = {0, 0, 0, 10, 10}, frame[5] = {0, 0, 0, 11, 14};
    uint8_t difference[5];
    deltaFrame(reference, frame, 5, 3, difference);
    EXPECT_EQ(difference[3], 0);
    EXPECT_EQ(difference[4], 4);
}

// The sender's loop: difference against the reference, code, and what the peer decodes
// must be the sender's own result frame, never further from the camera than the threshold.
class DeltaSequence : public ::testing::TestWithParam<int> {};

TEST_P(DeltaSequence, PeerDecodesTheSendersResultFrames) {
    const int threshold = GetParam();
    Frame reference(kFrameBytes, 0), peer(kFrameBytes, 0), difference(kFrameBytes), coded(kFrameBytes),
        decoded(kFrameBytes), result(kFrameBytes);
    for (uint32_t i = 0; i < 40; ++i) {
        Frame frame = pattern(i);
        // Camera noise of one or two steps, which the threshold is there to ignore.
        for (std::size_t b = 0; b < frame.size(); b += 7) frame[b] = uint8_t(frame[b] + (i % 3));
        deltaFrame(reference.data(), frame.data(), kFrameBytes, threshold, difference.data());
        const std::size_t size = encodeDeltaFrame(difference, coded.data());
        ASSERT_GT(size, 0u) << "frame " << i;
        ASSERT_TRUE(decodeFrame({coded.data(), size}, decoded.data()));
        applyDelta(peer.data(), decoded.data(), kFrameBytes, peer.data());
        applyDelta(reference.data(), difference.data(), kFrameBytes, result.data());
        ASSERT_EQ(peer, result) << "frame " << i;
        for (std::size_t b = 0; b < kFrameBytes; ++b)
            ASSERT_LT(std::abs(int(result[b]) - int(frame[b])), std::max(threshold, 1)) << "byte " << b;
        reference = result;
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, DeltaSequence, ::testing::Values(2, 3));

TEST(FullFrame, RoundTripsExactlyAndIsSmallerThanTheFrame) {
    for (uint32_t i : {0u, 17u, 250u}) {
        const Frame frame = pattern(i);
        Frame coded(kFrameBytes), decoded(kFrameBytes);
        const std::size_t size = encodeFullFrame(frame, coded.data());
        ASSERT_GT(size, 0u);
        EXPECT_LT(size, kFrameBytes);
        ASSERT_TRUE(decodeFrame({coded.data(), size}, decoded.data()));
        EXPECT_EQ(decoded, frame);
    }
}

TEST(Encoders, ReturnZeroAndLeaveTheOutputAloneWhenNotSmaller) {
    const Frame frame = noise(1);
    Frame output(kFrameBytes, 0xA5);
    EXPECT_EQ(encodeFullFrame(frame, output.data()), 0u);
    EXPECT_EQ(encodeDeltaFrame(frame, output.data()), 0u);
    EXPECT_EQ(output, Frame(kFrameBytes, 0xA5));
}

TEST(Encoders, RefuseFramesOfAnotherSize) {
    for (std::size_t size : {std::size_t(0), kFrameBytes - 1, kFrameBytes + 1, std::size_t(19200)}) {
        const Frame frame(size, 0);
        Frame output(kFrameBytes + 8);
        EXPECT_EQ(encodeFullFrame(frame, output.data()), 0u) << size;
        EXPECT_EQ(encodeDeltaFrame(frame, output.data()), 0u) << size;
    }
}

TEST(DecodeFrame, RejectsAnythingButOneWholeFrame) {
    const Frame frame = pattern(3);
    Frame coded(kFrameBytes);
    coded.resize(encodeFullFrame(frame, coded.data()));
    ASSERT_FALSE(coded.empty());

    Frame flipped = coded;
    flipped[flipped.size() / 2] ^= 0x55;
    Frame badMethod = coded;
    badMethod[0] = 7;
    Frame trailing = coded;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Frame bytes;
    } cases[] = {
        {"empty", {}},
        {"method only", {coded[0]}},
        {"cut short", Frame(coded.begin(), coded.begin() + long(coded.size() / 2))},
        {"last byte missing", Frame(coded.begin(), coded.end() - 1)},
        {"corrupt", flipped},
        {"unknown method", badMethod},
        {"bytes after the stream", trailing},
        {"too few bytes inside", zlibOf(Frame(1000, 1), 1)},
        {"too many bytes inside", zlibOf(Frame(kFrameBytes + 1, 1), 2)},
        {"not zlib", Frame(200, 0x41)},
    };
    for (const Case& c : cases) {
        Frame out(kFrameBytes + 64, 0);
        EXPECT_FALSE(decodeFrame(c.bytes, out.data())) << c.what;
        EXPECT_TRUE(std::all_of(out.begin() + kFrameBytes, out.end(), [](uint8_t b) { return b == 0; })) << c.what;
    }
}

}  // namespace
}  // namespace plx::engine
