// The click-track and signal analysis helpers, on synthetic signals with known answers.
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace plx::test {
namespace {

// The track as a receiver would hear it: later by `delay`, quieter, with noise, and with
// some clicks missing.
std::vector<std::int16_t> heard(const std::vector<std::int16_t>& track, int rate, double delay, double gain,
                                int noise, const std::vector<std::pair<double, double>>& cut = {}) {
    // The result is longer than the track by the shift, so the last click is not cut off: at 8000
    // samples a second, a delay of 0.25 s adds 2000 samples.
    std::vector<std::int16_t> out(track.size() + static_cast<std::size_t>(delay * rate), 0);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // A noise of 0 gives the range 0 to 0, which leaves the clean case unaltered.
    std::uniform_int_distribution<int> n(-noise, noise);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto shift = static_cast<std::size_t>(delay * rate);
        const double v = i >= shift ? gain * track[i - shift] : 0;
        out[i] = static_cast<std::int16_t>(std::lround(v) + n(random));
    }
    // Cut times are in the receiver's time, after the delay. They are applied last, so the stretch
    // is pure zero without noise.
    for (auto [from, to] : cut)
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i) out[i] = 0;
    return out;
}

TEST(ClickTrack, OnsetsAreFoundWhereTheClicksStart) {
    ClickTrack t;
    t.seconds = 20;
    const auto track = makeClickTrack(t);
    const auto starts = clickStarts(t);
    // The clicks are 1.3 s apart and the fifteenth is at 0.5 + 14 * 1.3 = 18.7; the next would
    // fall at 20.0, where the track ends.
    ASSERT_EQ(starts.size(), 15u);  // 0.5, 1.8, ... 18.7
    const auto onsets = findOnsets(track, t.rate);
    ASSERT_EQ(onsets.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(onsets[i], starts[i], 0.003) << i;  // the burst rises over ~2 ms
}

struct DelayCase {
    const char* what;
    double delay, gain;
    int noise;
    std::vector<std::pair<double, double>> cut;
    std::size_t pairs;
};

class Delays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(Delays, PairedDelaysMatchTheShift) {
    const DelayCase& c = GetParam();
    ClickTrack t;
    t.seconds = 30;
    const auto sent = findOnsets(makeClickTrack(t), t.rate);
    const auto got = findOnsets(heard(makeClickTrack(t), t.rate, c.delay, c.gain, c.noise, c.cut), t.rate);
    // A lost click must stay unpaired. With a delay of 0.3 s the next click is heard 1.3 + 0.3 =
    // 1.6 s after the lost one was sent, beyond the 1.2 given here, while the longest real delay,
    // 1.042 s, is within it.
    const auto delays = pairDelays(sent, got, 1.2);
    ASSERT_EQ(delays.size(), c.pairs);
    const Spread s = spread(delays);
    // Checking both extremes means that a single wrong pair fails the test, which the median alone
    // would hide.
    EXPECT_NEAR(s.min, c.delay, 0.003);
    EXPECT_NEAR(s.max, c.delay, 0.003);
    EXPECT_NEAR(s.median, c.delay, 0.003);
}

INSTANTIATE_TEST_SUITE_P(
    Received, Delays,
    ::testing::Values(DelayCase{"clean", 0.25, 1.0, 0, {}, 23},
                      DelayCase{"quiet and noisy", 1.042, 0.1, 300, {}, 23},
                      DelayCase{"two clicks lost", 0.3, 0.5, 100, {{3.3, 3.5}, {9.8, 10.0}}, 21}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "quiet and
        // noisy" becomes "quiet_and_noisy".
        std::string name = info.param.what;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ClickTrack, SpreadOfAnEvenCountTakesTheMiddlePair) {
    const Spread s = spread({0.4, 0.1, 0.3, 0.2});
    EXPECT_DOUBLE_EQ(s.min, 0.1);
    EXPECT_DOUBLE_EQ(s.max, 0.4);
    // Sorted, the middle values are 0.2 and 0.3, and their mean is 0.25; the input is out of order
    // on purpose.
    EXPECT_DOUBLE_EQ(s.median, 0.25);
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(spread({}).count, 0u);
}

TEST(Signal, ToneFrequencyWithinAFractionOfAHertz) {
    for (double hz : {300.0, 437.0, 1000.0, 2900.0}) {
        auto tone = makeTone(8000, 0.2, hz, 12000);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> n(-400, 400);
        for (auto& s : tone) s = static_cast<std::int16_t>(s + n(random));
        EXPECT_NEAR(estimateFrequency(tone, 8000), hz, 2.0) << hz;
    }
    // A constant level has no oscillation to measure, and the answer is 0 rather than an arbitrary
    // frequency.
    EXPECT_EQ(estimateFrequency(std::vector<std::int16_t>(800, 5), 8000), 0.0);
}

TEST(Signal, GapsInAPlayedToneAreFoundButNotItsSilentEnds) {
    auto tone = makeTone(8000, 2.0, 440, 16000);
    for (std::size_t i = 3500; i < 3900; ++i) tone[i] = 0;    // 50 ms underrun, 0.9375 s into the recording
    for (std::size_t i = 7500; i < 7540; ++i) tone[i] = 0;    // 5 ms: below the minimum
    std::vector<std::int16_t> played(4000, 0);               // silence before: not a gap
    played.insert(played.end(), tone.begin(), tone.end());
    played.insert(played.end(), 4000, 0);                    // and after
    // The minimum of 0.01 s is 80 samples, so the hole of 400 samples counts and the one of 40
    // does not.
    const auto gaps = findGaps(played, 8000, 0.01);
    ASSERT_EQ(gaps.size(), 1u);
    // Gap times count from the start of the recording, leading silence included: (4000 + 3500) /
    // 8000 = 0.9375.
    EXPECT_NEAR(gaps[0], 0.9375, 0.001);
    // Only the silent ends are trimmed; the holes inside stay, so about 16000 of the 24000 samples
    // remain. The tolerance covers the quiet samples at the tone's edges.
    EXPECT_NEAR(static_cast<double>(loudPart(played).size()), 16000, 20);
    EXPECT_TRUE(findGaps(makeTone(8000, 2.0, 440, 16000), 8000, 0.01).empty());
}

}  // namespace
}  // namespace plx::test
