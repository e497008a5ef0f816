// Time-scale modification keeps the pitch: a tone lengthened or shortened block by block is
// still the same tone, at the lengths asked for, with the block ends where they were.
#include "media/time_stretch.h"

#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

namespace plx::tsm {
namespace {

struct Case {
    int rate;
    double change;  // fraction of each block's length added (negative: taken out)
    double hz;
};

class FitLength : public ::testing::TestWithParam<Case> {};

// Two seconds of tone in 200 ms blocks, each fitted, played one after the other.
TEST_P(FitLength, KeepsTheTonesPitch) {
    const Case c = GetParam();
    const auto tone = test::makeTone(c.rate, 2.0, c.hz, 12000);
    const std::size_t block = static_cast<std::size_t>(c.rate) / 5;
    const auto target = static_cast<std::size_t>(std::lround(static_cast<double>(block) * (1 + c.change)));
    std::vector<std::int16_t> played;
    for (std::size_t at = 0; at + block <= tone.size(); at += block) {
        const std::span<const std::int16_t> in(tone.data() + at, block);
        const auto out = fitLength(in, target, c.rate);
        ASSERT_EQ(out.size(), target);
        EXPECT_EQ(out.front(), in.front()) << "the join to the block before";
        EXPECT_EQ(out.back(), in.back()) << "the join to the block after";
        EXPECT_NEAR(test::estimateFrequency(out, c.rate), c.hz, 5) << "block at " << at;
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(test::estimateFrequency(played, c.rate), c.hz, 5);
}

INSTANTIATE_TEST_SUITE_P(Tones, FitLength,
                         ::testing::Values(Case{8000, 0.10, 440}, Case{8000, -0.10, 440}, Case{16000, 0.10, 440},
                                           Case{16000, -0.10, 440}, Case{8000, 0.25, 440},
                                           Case{16000, -0.25, 440}));

TEST(FitLength, SameLengthIsTheSameBlock) {
    const auto tone = test::makeTone(8000, 0.2, 440, 12000);
    EXPECT_EQ(fitLength(tone, tone.size(), 8000), tone);
}

TEST(FitLength, ShortAndEmptyBlocksStillGetTheirLength) {
    const auto tone = test::makeTone(8000, 0.005, 440, 12000);  // shorter than two periods of a low voice
    EXPECT_EQ(fitLength(tone, 44, 8000).size(), 44u);
    EXPECT_EQ(fitLength(tone, 36, 8000).size(), 36u);
    EXPECT_TRUE(fitLength({}, 0, 8000).empty());
    EXPECT_EQ(fitLength({}, 10, 8000).size(), 10u);
}

// A low voice's period (9 ms) is larger than the change wanted of one block: the stretcher
// makes whole periods only and carries the rest, so the pitch stays exact over the stream.
TEST(Stretcher, CarriesWhatOnePeriodCannotMake) {
    for (const int rate : {8000, 16000}) {
        const double hz = 110;
        const auto tone = test::makeTone(rate, 4.0, hz, 12000);
        const std::size_t block = static_cast<std::size_t>(rate) / 25;  // 40 ms
        const int wanted = rate / 500;                                   // 2 ms a block
        Stretcher s(rate);
        std::vector<std::int16_t> played;
        for (std::size_t at = 0; at + block <= tone.size(); at += block) {
            const auto out = s.adjust({tone.data() + at, block}, wanted);
            played.insert(played.end(), out.begin(), out.end());
        }
        const std::size_t blocks = tone.size() / block;
        const auto asked = static_cast<long>(blocks * block) + static_cast<long>(blocks) * wanted;
        EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(asked), rate / kMinPitchHz)
            << "what was asked was made, less at most one period owed";
        EXPECT_EQ(static_cast<long>(played.size()) + s.owed(), asked);
        EXPECT_NEAR(test::estimateFrequency(played, rate), hz, 0.5) << rate;
    }
}

TEST(Stretcher, ShrinksAsWellAsStretches) {
    const int rate = 8000;
    const auto tone = test::makeTone(rate, 2.0, 200, 12000);
    Stretcher s(rate);
    std::vector<std::int16_t> played;
    for (std::size_t at = 0; at + 1600 <= tone.size(); at += 1600) {
        const auto out = s.adjust({tone.data() + at, 1600}, -80);
        EXPECT_LT(out.size(), 1600u);
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_EQ(static_cast<long>(played.size()) + s.owed(), 10 * (1600 - 80));
    EXPECT_NEAR(test::estimateFrequency(played, rate), 200, 1);
}

}  // namespace
}  // namespace plx::tsm
