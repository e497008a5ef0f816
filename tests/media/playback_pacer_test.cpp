// The low-delay start: the jitter estimate and the margin it gives.
#include "media/playback_pacer.h"

#include <gtest/gtest.h>

namespace plx {
namespace {

constexpr double kBlockMs = 200;

// Feeds blocks of 200 ms sound with the given arrival spacings, the device kept open.
void feed(PlaybackPacer& p, std::int64_t& now, std::initializer_list<int> spacings) {
    for (int s : spacings) {
        now += s;
        p.arrived(now, kBlockMs, true);
    }
}

TEST(PlaybackPacer, SteadyArrivalsKeepTheSmallestMargin) {
    PlaybackPacer p;
    std::int64_t now = 0;
    p.arrived(now, kBlockMs, false);
    EXPECT_FALSE(p.mayStart(now + 39));
    EXPECT_TRUE(p.mayStart(now + 40));
    for (int i = 0; i < 50; ++i) feed(p, now, {200});
    EXPECT_DOUBLE_EQ(p.jitterMs(), 0);
    EXPECT_DOUBLE_EQ(p.marginMs(), PlaybackPacer::kMinMarginMs);
}

TEST(PlaybackPacer, JitterRisesFastAndFallsSlowly) {
    PlaybackPacer p;
    std::int64_t now = 0;
    p.arrived(now, kBlockMs, true);
    // One block 80 ms late and the next on time again: deviations of 80 each.
    feed(p, now, {280, 120});
    const double high = p.jitterMs();
    EXPECT_GE(high, 50) << "half the step at once";
    EXPECT_GE(p.marginMs(), 2 * high - 1e-9) << "the margin follows up at once";
    const double marginHigh = p.marginMs();

    feed(p, now, {200, 200, 200, 200});
    EXPECT_GT(p.jitterMs(), high * 0.7) << "a sixteenth per steady block";
    EXPECT_LT(p.jitterMs(), high);
    EXPECT_GT(p.marginMs(), marginHigh * 0.9) << "the margin shrinks more slowly still";
    EXPECT_LT(p.marginMs(), marginHigh);

    for (int i = 0; i < 600; ++i) feed(p, now, {200});
    EXPECT_NEAR(p.marginMs(), PlaybackPacer::kMinMarginMs, 1);
}

TEST(PlaybackPacer, UnderrunGrowsTheMarginByTheSilenceHeard) {
    PlaybackPacer p;
    std::int64_t now = 0;
    p.arrived(now, kBlockMs, false);
    now += 40;  // started; the device plays 200 ms and runs dry
    now += 200;
    p.deviceClosed(now, false);
    now += 90;
    const double before = p.marginMs();
    p.arrived(now, kBlockMs, false);
    EXPECT_EQ(p.underruns(), 1);
    EXPECT_GE(p.marginMs(), before + 90);
    EXPECT_LE(p.marginMs(), before + 90 + 40) << "what was missing, not a multiple";
    EXPECT_FALSE(p.mayStart(now + static_cast<std::int64_t>(p.marginMs()) - 1));
    EXPECT_TRUE(p.mayStart(now + static_cast<std::int64_t>(p.marginMs()) + 1));
}

TEST(PlaybackPacer, APauseInTalkIsNoUnderrunAndNoJitter) {
    PlaybackPacer p;
    std::int64_t now = 0;
    p.arrived(now, kBlockMs, false);
    now += 200;
    p.deviceClosed(now, false);
    now += 5000;  // the talker let go of the button
    p.arrived(now, kBlockMs, false);
    EXPECT_EQ(p.underruns(), 0);
    EXPECT_DOUBLE_EQ(p.jitterMs(), 0);
    EXPECT_DOUBLE_EQ(p.marginMs(), PlaybackPacer::kMinMarginMs);
}

TEST(PlaybackPacer, TheMarginHasACeiling) {
    PlaybackPacer p;
    std::int64_t now = 0;
    p.arrived(now, kBlockMs, false);
    for (int i = 0; i < 60; ++i) {
        now += 100;
        p.deviceClosed(now, true);
    }
    EXPECT_EQ(p.underruns(), 60);
    EXPECT_DOUBLE_EQ(p.marginMs(), PlaybackPacer::kMaxMarginMs);
}

}  // namespace
}  // namespace plx
