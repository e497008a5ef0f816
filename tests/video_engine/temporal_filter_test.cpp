#include "video_engine/temporal_filter.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace plx::engine {
namespace {

using Frame = std::vector<uint8_t>;

// A still picture of one value with sensor noise of -2..2 per channel, as cameras give it.
Frame noisy(uint8_t value, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-2, 2);
    Frame f(kFrameBytes);
    for (auto& b : f) b = uint8_t(std::clamp(int(value) + noise(random), 0, 255));
    return f;
}

// Share of pixels whose largest channel change between a and b reaches 3: what a
// difference frame with the usual threshold would have to send.
double sentShare(const Frame& a, const Frame& b) {
    std::size_t sent = 0;
    for (std::size_t i = 0; i < kFrameBytes; i += 3) {
        int change = 0;
        for (std::size_t c = i; c < i + 3; ++c) change = std::max(change, std::abs(int(a[c]) - int(b[c])));
        sent += change >= 3;
    }
    return double(sent) / double(kFrameBytes / 3);
}

TEST(TemporalFilter, StillNoiseSettlesSoFewPixelsChange) {
    for (const uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(100), uint8_t(254), uint8_t(255)}) {
        std::mt19937 random(value + 1u);
        // What the camera gives on average (noise is cut off at 0 and 255).
        double mean = 0;
        for (int n = -2; n <= 2; ++n) mean += std::clamp(int(value) + n, 0, 255) / 5.0;
        TemporalFilter filter;
        Frame settled, settledRaw;
        double error = 0, worstShare = 0, rawShare = 0;
        for (int i = 0; i < 60; ++i) {
            Frame raw = noisy(value, random), f = raw;
            filter.apply(f.data());
            if (i == 20) {
                settled = f;
                settledRaw = raw;
            }
            if (i <= 20) continue;
            for (const uint8_t b : f) error += std::abs(double(b) - mean);
            worstShare = std::max(worstShare, sentShare(settled, f));
            rawShare = std::max(rawShare, sentShare(settledRaw, raw));
        }
        error /= 39.0 * double(kFrameBytes);
        EXPECT_LT(error, 0.5) << "value " << int(value);  // the noise alone is 1.2 away on average
        EXPECT_LT(worstShare, 0.02) << "value " << int(value);
        if (value > 2 && value < 253) {
            EXPECT_GT(rawShare, 0.5) << "unfiltered, for comparison";
        }
    }
}

struct StepCase {
    uint8_t before, after;
};

TEST(TemporalFilter, AChangeOfAtLeastTheJumpShowsAtOnceWithoutATrail) {
    const StepCase cases[] = {{100, 110}, {100, 90}, {100, 140}, {150, 50}, {0, 255}, {255, 0}, {10, 200}};
    for (const StepCase& c : cases) {
        std::mt19937 random(3);
        TemporalFilter filter;
        for (int i = 0; i < 20; ++i) {
            Frame f = noisy(c.before, random);
            filter.apply(f.data());
        }
        // The lower half of the picture moves; the upper half stays.
        Frame moved(kFrameBytes, c.before);
        std::fill(moved.begin() + kFrameBytes / 2, moved.end(), c.after);
        Frame f = moved;
        filter.apply(f.data());
        EXPECT_TRUE(std::equal(f.begin() + kFrameBytes / 2, f.end(), moved.begin() + kFrameBytes / 2))
            << int(c.before) << " -> " << int(c.after);
        for (std::size_t b = 0; b < kFrameBytes / 2; ++b)
            ASSERT_LE(std::abs(int(f[b]) - int(c.before)), 1) << int(c.before) << " -> " << int(c.after);
    }
}

TEST(TemporalFilter, ASmallerChangeCatchesUpInAFewFrames) {
    // Below the jump a change is followed in steps: within two levels in two frames, within
    // one in six (a fifth of a second from a camera), exactly once it stays.
    const int changes[] = {3, -3, 5, -5, 7, -7};
    for (const int change : changes) {
        TemporalFilter filter;
        Frame f(kFrameBytes, 100);
        filter.apply(f.data());
        const uint8_t target = uint8_t(100 + change);
        int toTwo = 0, toOne = 0;
        for (int i = 1; i <= 20 && !toOne; ++i) {
            f.assign(kFrameBytes, target);
            filter.apply(f.data());
            const int off = std::abs(int(f[0]) - int(target));
            ASSERT_TRUE(std::all_of(f.begin(), f.end(), [&](uint8_t b) { return b == f[0]; }));
            if (!toTwo && off <= 2) toTwo = i;
            if (!toOne && off <= 1) toOne = i;
        }
        EXPECT_TRUE(toTwo >= 1 && toTwo <= 2) << "change " << change << ": " << toTwo;
        EXPECT_TRUE(toOne >= 1 && toOne <= 6) << "change " << change << ": " << toOne;
        for (int i = 0; i < 20; ++i) {
            f.assign(kFrameBytes, target);
            filter.apply(f.data());
        }
        EXPECT_EQ(f[0], target) << "change " << change;
    }
}

TEST(TemporalFilter, ACleanPictureAndTheFirstFrameAfterAResetPassUnchanged) {
    TemporalFilter filter;
    for (uint32_t i = 0; i < 40; ++i) {
        Frame expected(kFrameBytes), f(kFrameBytes);
        renderTestPattern(i, expected.data());
        f = expected;
        filter.apply(f.data());
        ASSERT_EQ(f, expected) << "pattern frame " << i;
    }
    std::mt19937 random(5);
    for (int i = 0; i < 10; ++i) {
        Frame f = noisy(60, random);
        filter.apply(f.data());
    }
    filter.reset();
    const Frame other = noisy(62, random);
    Frame f = other;
    filter.apply(f.data());
    EXPECT_EQ(f, other);
}

}  // namespace
}  // namespace plx::engine
