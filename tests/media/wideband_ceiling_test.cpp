// The speech benchmark's offline ceiling of the wideband path: the copies' coder, frame by
// frame, at the rate asked for.
#include "support/signal_analysis.h"
#include "support/wideband_ceiling.h"

#include "media/wideband_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace plx {
namespace {

// Signal to error of `coded` against `sent` in dB, at the codec's delay (the lag that fits best).
double snrDb(const std::vector<std::int16_t>& sent, const std::vector<std::int16_t>& coded) {
    double best = -1e9;
    for (int lag = 0; lag < 2 * kWidebandFrameSamples; ++lag) {
        double signal = 0, error = 0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < coded.size(); ++i) {
            const double s = sent[i], c = coded[i + static_cast<std::size_t>(lag)];
            signal += s * s;
            error += (s - c) * (s - c);
        }
        best = std::max(best, 10 * std::log10(signal / std::max(error, 1.0)));
    }
    return best;
}

TEST(WidebandCeiling, ToneKeepsItsPitchAndLength) {
    // Not a whole number of frames: the last is padded and cut off again.
    const std::vector<std::int16_t> tone = test::makeTone(kWidebandRate, 1.01, 440, 8000);
    const std::vector<std::int16_t> coded = test::codeWideband(tone, kWidebandPhoneBitrate);
    ASSERT_EQ(coded.size(), tone.size());
    EXPECT_NEAR(test::estimateFrequency(test::loudPart(coded), kWidebandRate), 440, 5);
    EXPECT_TRUE(test::codeWideband({}, kWidebandPhoneBitrate).empty());
}

TEST(WidebandCeiling, TheRateAskedForIsTheRateCoded) {
    // Something the coder cannot give for free: three tones over noise.
    std::minstd_rand random(5);
    std::vector<std::int16_t> sound(kWidebandRate);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kWidebandRate;
        sound[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 210 * t) + 2000 * std::sin(2 * M_PI * 1330 * t) +
                                             1500 * std::sin(2 * M_PI * 3170 * t) +
                                             static_cast<int>(random() % 1000) - 500);
    }
    const double phone = snrDb(sound, test::codeWideband(sound, kWidebandPhoneBitrate));
    const double radio = snrDb(sound, test::codeWideband(sound, kWidebandRadioBitrate));
    EXPECT_GT(phone, 3) << "the coded sound follows what was sent";
    EXPECT_GT(radio, phone + 1) << "more bits, less error";
}

}  // namespace
}  // namespace plx
