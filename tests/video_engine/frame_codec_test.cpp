#include "bench/camera_scene.h"
#include "video_engine/frame_codec.h"
#include "video_engine/temporal_filter.h"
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
        {{10, 20, 30}, {13, 18, 30}, 3, {3, 253, 0}},  // the other channels ride along, rounded
        {{10, 20, 30}, {13, 19, 30}, 3, {3, 0, 0}},    // ... to the nearest multiple of 3
        {{10, 10, 10}, {15, 14, 10}, 3, {6, 3, 0}},
        {{10, 10, 10}, {15, 14, 10}, 2, {6, 4, 0}},
        {{10, 10, 10}, {15, 14, 11}, 1, {5, 4, 1}},    // threshold 1: exact
        {{10, 10, 10}, {15, 14, 11}, 0, {5, 4, 1}},
        {{250, 0, 0}, {5, 0, 0}, 3, {10, 0, 0}},       // modulo 256: -246
        {{250, 0, 0}, {5, 0, 0}, 1, {11, 0, 0}},
        {{0, 255, 0}, {255, 0, 0}, 2, {254, 2, 0}},    // within 0..255: shows 254 and 1
        {{253, 2, 128}, {255, 0, 128}, 3, {0, 0, 0}},
        {{251, 4, 128}, {255, 0, 128}, 3, {3, 253, 0}},  // 4 rounds to 3, not past 255 or 0
        {{250, 5, 128}, {255, 0, 128}, 3, {3, 253, 0}},  // 5 would round to 6: 256, -1
        {{7, 7, 7}, {7, 7, 7}, 0, {0, 0, 0}},
    };
    for (const DeltaCase& c : cases) {
        std::array<uint8_t, 3> difference{9, 9, 9}, result{};
        deltaFrame(c.reference.data(), c.frame.data(), 3, c.threshold, difference.data());
        EXPECT_EQ(difference, c.difference) << "threshold " << c.threshold << " frame " << int(c.frame[0]);
        applyDelta(c.reference.data(), difference.data(), 3, result.data());
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(std::abs(int(result[k]) - int(c.frame[k])), std::max(c.threshold, 1))
                << "threshold " << c.threshold << " channel " << k;
    }
}

TEST(DeltaFrame, ComparesATrailingPartialPixelByteByByte) {
    const uint8_t reference[5] = {0, 0, 0, 10, 10}, frame[5] = {0, 0, 0, 11, 14};
    uint8_t difference[5];
    deltaFrame(reference, frame, 5, 3, difference);
    EXPECT_EQ(difference[3], 0);
    EXPECT_EQ(difference[4], 3);  // 4, rounded to the threshold's multiple
}

// Written over the reference or the frame, the difference is the same as into a buffer of
// its own (the in-place way goes pixel by pixel, the other in slices: this compares them).
TEST(DeltaFrame, WrittenOverEitherInputGivesTheSameDifference) {
    std::mt19937 random(17);
    Frame reference = pattern(3), frame = pattern(4);
    for (auto& b : frame) b = uint8_t(std::clamp(int(b) + int(random() % 7) - 3, 0, 255));
    for (const int threshold : {2, 3, 5}) {
        for (const std::size_t count : {kFrameBytes, std::size_t(3 * 1024 + 7), std::size_t(50)}) {
            Frame apart(count), overReference(reference.begin(), reference.begin() + std::ptrdiff_t(count)),
                overFrame(frame.begin(), frame.begin() + std::ptrdiff_t(count));
            deltaFrame(reference.data(), frame.data(), count, threshold, apart.data());
            deltaFrame(overReference.data(), frame.data(), count, threshold, overReference.data());
            deltaFrame(reference.data(), overFrame.data(), count, threshold, overFrame.data());
            EXPECT_EQ(overReference, apart) << "threshold " << threshold << ", " << count << " bytes";
            EXPECT_EQ(overFrame, apart) << "threshold " << threshold << ", " << count << " bytes";
        }
    }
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

// The program's road on a camera-like scene (slow pan, moving head, sensor noise): the
// capture's noise filter, then differences with the thresholds 3 and, every tenth frame,
// 2. The peer must show the sender's reference after every frame, and the differences
// must stay small: the noise no longer reaches the threshold, movement does.
TEST(CameraScene, ThroughTheNoiseFilterTheDifferencesStayExactAndSmall) {
    const auto frames = bench::cameraScene(120, true);  // as the benchmark plays it
    TemporalFilter filter;
    Frame reference = frames[0], difference(kFrameBytes), coded(kFrameBytes), decoded(kFrameBytes);
    filter.apply(reference.data());
    Frame peer = reference;
    std::size_t bytes = 0, count = 0;
    int counter = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        Frame frame = frames[i];
        filter.apply(frame.data());
        const int threshold = ++counter == 10 ? (counter = 0, 2) : 3;
        deltaFrame(reference.data(), frame.data(), kFrameBytes, threshold, difference.data());
        const std::size_t size = encodeDeltaFrame(difference, coded.data());
        ASSERT_GT(size, 0u) << "frame " << i;
        ASSERT_TRUE(decodeFrame({coded.data(), size}, decoded.data())) << "frame " << i;
        applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
        applyDelta(peer.data(), decoded.data(), kFrameBytes, peer.data());
        ASSERT_EQ(peer, reference) << "frame " << i;
        for (std::size_t b = 0; b < kFrameBytes; ++b)
            ASSERT_LT(std::abs(int(reference[b]) - int(frame[b])), threshold) << "frame " << i << " byte " << b;
        bytes += size;
        ++count;
    }
    EXPECT_LE(double(bytes) / double(count), double(kFrameBytes) / 8);
}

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
        {"too few bytes inside", zlibOf(Frame(1000, 1), uint8_t(Method::LeftPredicted))},
        {"too many bytes inside", zlibOf(Frame(kFrameBytes + 1, 1), uint8_t(Method::LeftPredicted))},
        // An older copy's coding of a whole frame: refused, never drawn as something else.
        {"older format, plain", zlibOf(Frame(kFrameBytes, 1), 1)},
        {"older format, predicted", zlibOf(Frame(kFrameBytes, 1), 2)},
        {"a later format", zlibOf(Frame(kFrameBytes, 1), uint8_t((kFormatVersion + 1) << 4 | 1))},
        {"not zlib", Frame(200, 0x41)},
    };
    for (const Case& c : cases) {
        Frame out(kFrameBytes + 64, 0);
        EXPECT_FALSE(decodeFrame(c.bytes, out.data())) << c.what;
        EXPECT_TRUE(std::all_of(out.begin() + kFrameBytes, out.end(), [](uint8_t b) { return b == 0; })) << c.what;
    }
}

// Differences of every shape come back exactly: runs at either end, small steps of 1, 2
// and 3, bytes that need escaping, and one frame so mixed that it cannot code smaller.
// Fifteen kinds of changed pixel, each as common as all rarer ones together (1, 1, 2, 4,
// ... 8192 pixels): a plain Huffman code for them would be 14 bits deep, beyond what the
// coding allows.
Frame skewed() {
    Frame d(kFrameBytes, 0);
    std::size_t at = 0;
    for (int kind = 0; kind < 15; ++kind) {
        const std::size_t count = kind == 0 ? 1 : std::size_t(1) << (kind - 1);
        const uint8_t r = uint8_t((kind % 5 - 2) * 3), g = uint8_t((kind / 5 - 2) * 3), b = 3;
        for (std::size_t n = 0; n < count; ++n, at += 3) {
            d[at] = r;
            d[at + 1] = g;
            d[at + 2] = b;
        }
    }
    return d;
}

TEST(DifferenceCoding, RoundTripsEveryShapeOfDifference) {
    std::mt19937 random(5);
    const auto make = [&](auto pixel) {
        Frame d(kFrameBytes);
        for (std::size_t p = 0; p < kFrameBytes / 3; ++p)
            for (int c = 0; c < 3; ++c) d[3 * p + std::size_t(c)] = pixel(p, c);
        return d;
    };
    struct Case {
        const char* what;
        Frame difference;
        bool smaller;
    } cases[] = {
        {"all zero", Frame(kFrameBytes, 0), true},
        {"one changed pixel at the end", make([](std::size_t p, int) { return uint8_t(p == kFrameBytes / 3 - 1 ? 3 : 0); }), true},
        {"one changed pixel first", make([](std::size_t p, int c) { return uint8_t(p == 0 && c == 2 ? 200 : 0); }), true},
        {"steps of 3", make([&](std::size_t, int) { return uint8_t(int(random() % 5 - 2) * 3); }), true},
        {"steps of 2", make([&](std::size_t, int) { return uint8_t(int(random() % 5 - 2) * 2); }), true},
        {"steps of 1 with zero runs", make([&](std::size_t p, int) { return uint8_t(p % 50 < 40 ? 0 : random() % 5 - 2); }), true},
        {"escapes among small steps", make([&](std::size_t p, int) { return uint8_t(p % 7 == 0 ? random() : (random() % 3 - 1) * 3); }), true},
        {"every byte random", make([&](std::size_t, int) { return uint8_t(random()); }), false},
        {"counts that would need codes longer than the limit", skewed(), true},
    };
    for (const Case& c : cases) {
        Frame coded(kFrameBytes), decoded(kFrameBytes + 16, 0xEE);
        const std::size_t size = encodeDeltaFrame(c.difference, coded.data());
        EXPECT_EQ(size > 0, c.smaller) << c.what;
        if (!size) continue;
        EXPECT_LT(size, kFrameBytes) << c.what;
        ASSERT_TRUE(decodeFrame({coded.data(), size}, decoded.data())) << c.what;
        EXPECT_TRUE(std::equal(c.difference.begin(), c.difference.end(), decoded.begin())) << c.what;
        EXPECT_EQ(decoded[kFrameBytes], 0xEE) << c.what;
    }
}

// Overwrites the code lengths at the start of a difference coding.
void fillLengths(Frame& coded, uint8_t nibbles) {
    for (std::size_t k = 2; k < 60 && k < coded.size(); ++k) coded[k] = nibbles;
}

// A peer's difference coding that is cut, padded or changed is refused, or decodes to
// some frame; it is never written past the frame.
TEST(DifferenceCoding, RefusesBrokenCodingsAndNeverWritesPastTheFrame) {
    Frame reference = pattern(1), frame = pattern(2), difference(kFrameBytes), coded(kFrameBytes);
    for (std::size_t b = 0; b < kFrameBytes; b += 5) frame[b] = uint8_t(frame[b] + 7);
    deltaFrame(reference.data(), frame.data(), kFrameBytes, 3, difference.data());
    coded.resize(encodeDeltaFrame(difference, coded.data()));
    ASSERT_GT(coded.size(), 200u);
    const auto with = [&](auto change) {
        Frame c = coded;
        change(c);
        return c;
    };
    struct Case {
        const char* what;
        Frame bytes;
    } refused[] = {
        {"tag only", {coded[0]}},
        {"no bits", {coded[0], coded[1]}},
        {"cut in half", Frame(coded.begin(), coded.begin() + long(coded.size() / 2))},
        {"last byte missing", Frame(coded.begin(), coded.end() - 1)},
        {"a byte after the end", with([](Frame& c) { c.push_back(0); })},
        {"step 0", with([](Frame& c) { c[1] = 0; })},
        {"step too large", with([](Frame& c) { c[1] = 200; })},
        {"every code one bit long", with([](Frame& c) { fillLengths(c, 0x11); })},
        {"codes too long", with([](Frame& c) { fillLengths(c, 0xFF); })},
    };
    for (const Case& c : refused) {
        Frame out(kFrameBytes + 64, 0);
        EXPECT_FALSE(decodeFrame(c.bytes, out.data())) << c.what;
        EXPECT_TRUE(std::all_of(out.begin() + kFrameBytes, out.end(), [](uint8_t b) { return b == 0; })) << c.what;
    }
    for (std::size_t at = 2; at < coded.size(); at += 37) {
        Frame c = coded, out(kFrameBytes + 64, 0);
        c[at] ^= 0x5A;
        decodeFrame(c, out.data());
        EXPECT_TRUE(std::all_of(out.begin() + kFrameBytes, out.end(), [](uint8_t b) { return b == 0; })) << at;
    }
}

// Difference codings made by hand: the tag, step 3, and bits least significant first.
struct HandCoding {
    Frame bytes{uint8_t(Method::Difference), 3};
    int filled = 8;
    void put(uint32_t value, int count) {
        for (int k = 0; k < count; ++k, ++filled) {
            if (filled == 8) {
                bytes.push_back(0);
                filled = 0;
            }
            bytes.back() = uint8_t(bytes.back() | ((value >> k) & 1u) << filled);
        }
    }
};

// The symbol of the triple (0, 0, 0) may have a code, but a pixel coded with it is refused:
// a zero pixel is always part of a run. Codes here: that triple "0", runs of 16384 and
// more pixels "1" with 14 extra bits.
TEST(DifferenceCoding, RefusesTheZeroTripleButNotItsUnusedCode) {
    constexpr int kSymbols = 141, kZeroTriple = 62, kLongRuns = 140;
    constexpr uint32_t kPixels = kFrameBytes / 3;
    const auto coding = [&](bool zeroTripleFirst) {
        HandCoding c;
        for (int s = 0; s < kSymbols; ++s) c.put(s == kZeroTriple || s == kLongRuns ? 1 : 0, 4);
        if (zeroTripleFirst) c.put(0, 1);
        c.put(1, 1);
        c.put((zeroTripleFirst ? kPixels - 1 : kPixels) - 16384, 14);
        return c.bytes;
    };
    Frame out(kFrameBytes + 16, 0x77);
    ASSERT_TRUE(decodeFrame(coding(false), out.data()));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + kFrameBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(out[kFrameBytes], 0x77);
    std::fill(out.begin(), out.end(), 0x77);
    EXPECT_FALSE(decodeFrame(coding(true), out.data()));
    EXPECT_EQ(out[kFrameBytes], 0x77);
}

}  // namespace
}  // namespace plx::engine
