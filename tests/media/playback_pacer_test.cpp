// The low-delay start: the jitter estimate and the margin it gives; while a stretch plays,
// the slack its blocks keep and the lengthening that wins it back.
#include "media/playback_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plx {
namespace {

constexpr double kBlockMs = 200;
constexpr double kMaxStretchMs = PlaybackPacer::kMaxStretchShare * kBlockMs;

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


// Starts a stretch one margin after its first block and hands 200 ms blocks that come
// `late` ms after their place; returns the lengthening asked for each.
std::vector<double> playStretch(PlaybackPacer& p, std::int64_t& now, const std::vector<int>& late) {
    p.arrived(now, kBlockMs, false);
    const std::int64_t first = now;
    now += static_cast<std::int64_t>(p.marginMs());
    p.started(now);
    p.handed(kBlockMs);
    std::vector<double> stretches;
    for (std::size_t i = 0; i < late.size(); ++i) {
        now = first + 200 * static_cast<std::int64_t>(i + 1) + late[i];
        p.arrived(now, kBlockMs, true);
        stretches.push_back(p.stretchMs(now, kBlockMs));
        p.handed(kBlockMs + stretches.back(), stretches.back());
    }
    return stretches;
}

TEST(PlaybackPacer, SteadyBlocksAreNotLengthened) {
    PlaybackPacer p;
    std::int64_t now = 0;
    for (double s : playStretch(p, now, std::vector<int>(40, 0))) EXPECT_DOUBLE_EQ(s, 0);
    EXPECT_NEAR(p.slackMs(), PlaybackPacer::kMinMarginMs, 1e-9);
}

TEST(PlaybackPacer, BlocksComingLaterAndLaterAreLengthenedUntilTheSlackIsBack) {
    // The stretch starts with the 40 ms margin. A step of up to 40 ms leaves the jitter
    // margin at 40 and the safety at 20; the 55 ms step raises the margin to 55 for a while,
    // so the safety is about 27 and the lengthening wins back that much. That block came
    // 15 ms after the device had played everything: it played after 15 ms of silence, so
    // the lengthening starts from no slack, not from 15 ms less than none.
    struct Case { const char* name; int step; double total; double slack; };
    for (const Case c : {Case{"10 ms later", 10, 0, 30}, Case{"30 ms later", 30, 10, 20},
                         Case{"55 ms later", 55, 27, 27}}) {
        SCOPED_TRACE(c.name);
        PlaybackPacer p;
        std::int64_t now = 0;
        std::vector<int> late(60, 0);
        for (std::size_t i = 10; i < late.size(); ++i) late[i] = c.step;  // the talker's side settled later
        const std::vector<double> s = playStretch(p, now, late);
        double total = 0;
        for (double x : s) {
            EXPECT_GE(x, 0);
            EXPECT_LE(x, kMaxStretchMs);
            total += x;
        }
        for (std::size_t i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(s[i], 0) << i;
        // The margin falls back slowly while the blocks come, so the last bit of the
        // safety is up to a millisecond lower than at the step.
        EXPECT_NEAR(total, c.total, 1);
        EXPECT_NEAR(p.slackMs(), c.slack, 1) << "no lengthening left running";
    }
}

TEST(PlaybackPacer, AJitteryLinkKeepsMoreSlack) {
    // Every other block 40 ms late: the margin covers twice the jitter, and the slack kept
    // grows by half of that growth, so a block later than the last ones still plays.
    PlaybackPacer p;
    std::int64_t now = 0;
    std::vector<int> late(60);
    for (std::size_t i = 0; i < late.size(); ++i) late[i] = i % 2 ? 40 : 0;
    playStretch(p, now, late);
    EXPECT_GT(p.marginMs(), 70);
    EXPECT_GT(p.safetyMs(), PlaybackPacer::kSafetyMs + 15);
    EXPECT_GE(p.slackMs(), p.safetyMs() - kMaxStretchMs);

    PlaybackPacer steady;
    playStretch(steady, now, std::vector<int>(60, 0));
    EXPECT_DOUBLE_EQ(steady.safetyMs(), PlaybackPacer::kSafetyMs);

    // Swings of 150 ms: the margin covers them, the slack kept on top of them stays bounded.
    PlaybackPacer wild;
    for (std::size_t i = 0; i < late.size(); ++i) late[i] = i % 2 ? 150 : 0;
    playStretch(wild, now, late);
    EXPECT_GT(wild.marginMs(), 200);
    EXPECT_DOUBLE_EQ(wild.safetyMs(), PlaybackPacer::kSafetyMs + PlaybackPacer::kMaxJitterSafetyMs);
    EXPECT_GE(wild.slackMs(), wild.safetyMs() - kMaxStretchMs);
}

TEST(PlaybackPacer, NoLengtheningOutsideAPlayingStretch) {
    PlaybackPacer p;
    std::int64_t now = 0;
    EXPECT_DOUBLE_EQ(p.stretchMs(now, kBlockMs), 0) << "nothing started";
    playStretch(p, now, {0, 0});
    now += 200;
    p.deviceClosed(now, false);
    now += 500;
    EXPECT_DOUBLE_EQ(p.stretchMs(now, kBlockMs), 0) << "the stretch has ended";
}

// The cap is a share of the block: the short last block of a spurt (40 ms) is lengthened by
// at most 1 ms where a 200 ms block may get 5.
TEST(PlaybackPacer, TheLengtheningCapIsAShareOfTheBlock) {
    PlaybackPacer p;
    std::int64_t now = 0;
    std::vector<int> late(12, 0);
    late.back() = 60;  // the slack is gone
    playStretch(p, now, late);
    for (const double soundMs : {40.0, 200.0}) {
        now += 1;
        const double s = p.stretchMs(now, soundMs);
        EXPECT_GT(s, 0) << soundMs;
        EXPECT_LE(s, PlaybackPacer::kMaxStretchShare * soundMs + 1e-9) << soundMs;
        p.handed(soundMs + s, s);
    }
}

// A block 150 ms late: the device, still open, played 110 ms of silence before it, and the
// talker's side stays that much later. The stretch's sound now ends 110 ms later than
// planned; lengthening is only for the safety (the late block raised the jitter, so the
// safety is its largest), not for that silence again, which would add 110 ms of delay for
// the rest of the stretch.
TEST(PlaybackPacer, SilenceTheOpenDeviceMadeIsNotWonBackTwice) {
    PlaybackPacer p;
    std::int64_t now = 0;
    std::vector<int> late(60, 0);
    for (std::size_t i = 10; i < late.size(); ++i) late[i] = 150;
    const std::vector<double> s = playStretch(p, now, late);
    double total = 0;
    for (double x : s) total += x;
    EXPECT_EQ(p.silentRuns(), 1);
    const double safety = PlaybackPacer::kSafetyMs + PlaybackPacer::kMaxJitterSafetyMs;
    EXPECT_NEAR(total, safety, 1) << "the safety back, and no more";
    EXPECT_NEAR(p.slackMs(), safety, 1);
}

// A link and a device played out in 1 ms steps: blocks of 200 ms sound captured every
// 200 ms arrive at the given times; the device plays what it is handed, runs dry and closes,
// and starts when the pacer lets it. Each block's delay is when its sound starts playing
// after it was captured.
struct Played {
    std::vector<double> delay;  // per block
    int underruns = 0;
};
Played playOut(const std::vector<std::int64_t>& arrival) {
    PlaybackPacer p;
    Played r;
    r.delay.assign(arrival.size(), -1);
    bool open = false;
    double end = 0;                 // when the device has played all it was handed
    std::vector<std::size_t> waiting;
    std::size_t next = 0;
    for (std::int64_t now = 0; next < arrival.size() || !waiting.empty(); ++now) {
        if (open && static_cast<double>(now) >= end) {
            open = false;
            p.deviceClosed(now, !waiting.empty());
        }
        for (; next < arrival.size() && arrival[next] == now; ++next) {
            p.arrived(now, kBlockMs, open);
            if (!open) {
                waiting.push_back(next);
                continue;
            }
            const double change = p.stretchMs(now, kBlockMs);
            r.delay[next] = end - 200.0 * static_cast<double>(next);
            end += kBlockMs + change;
            p.handed(kBlockMs + change, change);
        }
        if (!open && !waiting.empty() && p.mayStart(now)) {
            open = true;
            p.started(now);
            end = static_cast<double>(now);
            for (std::size_t i : waiting) {
                r.delay[i] = end - 200.0 * static_cast<double>(i);
                end += kBlockMs;
                p.handed(kBlockMs);
            }
            waiting.clear();
        }
    }
    r.underruns = p.underruns();
    return r;
}

// A microphone that delivers three blocks at a time for the first 3 s of talk (a source
// nothing else reads), or a talker's side that stalls for 0.8 s and then sends what it
// held one block every 50 ms: the delay this built up is given back within 5 s of steady
// arrivals, down to within 20 ms of what the same talk on a steady source gets, and from
// then on never grows.
TEST(PlaybackPacer, SlackABurstOrAStallBuiltUpIsGivenBack) {
    constexpr std::size_t kBlocks = 150;  // 30 s of talk
    constexpr std::int64_t kLink = 30;
    struct Case {
        const char* name;
        std::int64_t (*arrival)(std::int64_t captured);
        std::size_t steadyFrom;  // the first block that comes at its time again
    };
    const Case cases[] = {
        {"bursts", [](std::int64_t c) { return c < 3000 ? (c / 600 + 1) * 600 + kLink : c + kLink; }, 15},
        {"stall", [](std::int64_t c) { return c >= 2000 && c < 3200 ? 2830 + (c - 2000) / 4 + kLink : c + kLink; }, 16},
    };
    std::vector<std::int64_t> steady(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) steady[i] = static_cast<std::int64_t>(200 * i) + kLink;
    const Played clean = playOut(steady);
    EXPECT_EQ(clean.underruns, 0);
    const double cleanDelay = clean.delay.back();
    EXPECT_NEAR(cleanDelay, kLink + PlaybackPacer::kMinMarginMs, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> arrival(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) arrival[i] = c.arrival(static_cast<std::int64_t>(200 * i));
        const Played p = playOut(arrival);
        EXPECT_GT(p.delay[c.steadyFrom], cleanDelay + 500) << "delay was built up";
        for (std::size_t i = c.steadyFrom + 25; i < kBlocks; ++i)  // 5 s of steady arrivals later
            EXPECT_NEAR(p.delay[i], cleanDelay, 20) << "block " << i;
        for (std::size_t i = c.steadyFrom + 1; i < kBlocks; ++i)
            EXPECT_LE(p.delay[i], p.delay[i - 1] + 1e-9) << "block " << i << ": grew while arrivals were steady";
    }
}

// After a stall on a steady link the delay comes all the way back to the steady figure:
// the stall's underrun and burst raise the margin for many seconds, and a stretch that kept
// the safety that margin gives would hold its slack (and the delay) about 10 ms higher.
TEST(PlaybackPacer, AfterAStallTheSlackIsThatOfASteadyLink) {
    constexpr std::size_t kBlocks = 150;
    std::vector<std::int64_t> steady(kBlocks), stalled(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        const auto c = static_cast<std::int64_t>(200 * i);
        steady[i] = c + 30;
        stalled[i] = (c >= 2000 && c < 3200 ? 2830 + (c - 2000) / 4 : c) + 30;
    }
    const Played clean = playOut(steady), p = playOut(stalled);
    EXPECT_GE(p.underruns, 1) << "the stall ran the device dry";
    for (std::size_t i = 16 + 25; i < kBlocks; ++i)  // 5 s of steady arrivals after the burst
        EXPECT_NEAR(p.delay[i], clean.delay[i], 2) << "block " << i;
}

}  // namespace
}  // namespace plx
