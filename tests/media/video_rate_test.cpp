// Rate control of the larger picture against a simulated link: a queue that drains at the
// link's rate, fed by the frames the control lets through and by speech. Ticks of 10 ms.
#include "media/video_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using plx::VideoRate;
using Ms = std::chrono::milliseconds;

namespace {

struct Link {
    int kbps;                     // what the link carries; 0 = no limit
    std::size_t queued = 0;
    std::uint64_t written = 0;
    double credit = 0;
    void tick() {
        if (kbps == 0) {
            queued = 0;
            return;
        }
        credit += kbps * 1000.0 / 8.0 / 100.0;  // bytes per 10 ms
        const std::size_t out = std::min<std::size_t>(queued, std::size_t(credit));
        queued -= out;
        credit -= double(out);
        if (queued == 0) credit = 0;  // an idle link saves nothing up
    }
    void write(std::size_t bytes) {
        queued += bytes;
        written += bytes;
    }
};

struct Outcome {
    std::size_t worstQueueAfter = 0;      // bytes, after the settling time
    std::size_t worstSpeechWait = 0;      // ms a speech block waited behind what was queued
    std::vector<std::size_t> speechWaits;  // each one's, after the settling time
    int frames = 0;
    int finalKbps = 0;
    double meanKbpsAfter = 0;  // the target's mean after the settling time
    plx::VideoMode finalMode{};
};

// `seconds` of a call; the link's rate may change at `changeAt` to `laterKbps`.
// Speech: a block of speechBytes every speechTicks (GSM: 200 ms; short frames: 20 ms).
struct Speech {
    int ticks = 20;
    std::size_t bytes = 140;
};

Outcome simulate(VideoRate& rate, Link& link, int seconds, Ms settle, int changeAt = -1, int laterKbps = 0,
                 Speech speech = {}) {
    Outcome r;
    bool first = true;
    int settled = 0;
    for (int t = 0; t < seconds * 100; ++t) {
        const Ms now{t * 10};
        if (t == changeAt * 100) link.kbps = laterKbps;
        link.tick();
        rate.sample(link.queued, link.written, now);
        if (t % speech.ticks == 0) {
            if (now >= settle && link.kbps > 0) {
                r.speechWaits.push_back(link.queued * 8 / std::size_t(link.kbps));
                r.worstSpeechWait = std::max(r.worstSpeechWait, r.speechWaits.back());
            }
            link.write(speech.bytes);
            rate.speechSent(now);
        }
        // A coder meets its target on average; the first frame and every 300th are keyframes.
        const bool key = first || (r.frames + 1) % 300 == 0;
        if (rate.mayCode(link.queued, now, key)) {
            std::size_t bytes = std::size_t(rate.targetKbps()) * 1000 / 8 / std::size_t(rate.mode().fps);
            if (key) bytes *= VideoRate::kKeyframeFrames;
            first = false;
            link.write(bytes + 25);
            rate.coded(now);
            ++r.frames;
        }
        if (now >= settle) {
            r.worstQueueAfter = std::max(r.worstQueueAfter, link.queued);
            r.meanKbpsAfter += rate.targetKbps();
            ++settled;
        }
    }
    if (settled > 0) r.meanKbpsAfter /= settled;
    r.finalKbps = rate.targetKbps();
    r.finalMode = rate.mode();
    return r;
}

TEST(VideoRate, AnOpenLinkReachesTheCeilingAndTheBestMode) {
    for (const int ceiling : {1000, 800}) {
        VideoRate rate(ceiling);
        Link link{0};
        const Outcome r = simulate(rate, link, 30, Ms{0});
        EXPECT_EQ(r.finalKbps, ceiling);
        EXPECT_EQ(r.finalMode, plx::kVideoModes[0]);
        EXPECT_GT(r.frames, 20 * 30);
    }
}

TEST(VideoRate, ACeilingBelowTheStartIsKept) {
    VideoRate rate(200);
    Link link{0};
    const Outcome r = simulate(rate, link, 10, Ms{0});
    EXPECT_EQ(r.finalKbps, 200);
    EXPECT_EQ(r.finalMode.size, plx::wire::kSharpSmall);
}

struct LinkCase {
    int kbps;
    plx::wire::SharpSize size;  // where the control ends up
    int fps;
};

class LimitedLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LimitedLink, TheQueueNeverHoldsMuchMoreThanTheVideoBudget) {
    const LinkCase c = GetParam();
    VideoRate rate(1000);
    Link link{c.kbps};
    const Outcome r = simulate(rate, link, 30, Ms{5000});
    // 200 ms of video at the link's rate, and one frame that was let in when it fit; at the
    // lowest rates a keyframe larger than that room goes once the queue is empty.
    const std::size_t budget = std::size_t(c.kbps) * 1000 / 8 / 5;
    EXPECT_LE(r.worstQueueAfter, c.kbps < 150 ? 2 * budget : budget + budget / 2) << c.kbps;
    EXPECT_LE(r.worstSpeechWait, 300u) << c.kbps;
    EXPECT_LE(r.meanKbpsAfter, c.kbps) << "video stays below what the link carries";
    EXPECT_GE(r.meanKbpsAfter, std::min(c.kbps, 1000) / 2) << "but uses a fair share of it (or of the ceiling)";
    EXPECT_EQ(r.finalMode.size, c.size) << c.kbps;
    EXPECT_EQ(r.finalMode.fps, c.fps) << c.kbps;
}

INSTANTIATE_TEST_SUITE_P(Rates, LimitedLink,
                         ::testing::Values(LinkCase{512, plx::wire::kSharpSmall, 15},
                                           LinkCase{200, plx::wire::kSharpSmall, 15},
                                           LinkCase{100, plx::wire::kSharpSmall, 10},
                                           LinkCase{2000, plx::wire::kSharpLarge, 30}));

// Speech on a link the picture fills: each speech message finds the queue drained (but for
// a tick's bytes), so its delay does not swing with the pictures ahead of it; the picture
// keeps at least half its frames (those that would end too close to the next speech
// message wait for it).
TEST_P(LimitedLink, SpeechFindsTheQueueEmpty) {
    const LinkCase c = GetParam();
    VideoRate rate(1000);
    Link link{c.kbps};
    const Outcome r = simulate(rate, link, 30, Ms{5000});
    ASSERT_FALSE(r.speechWaits.empty());
    // A keyframe every 300 frames may still go just before a speech message the link's
    // measure did not yet know of; all others wait at most a tick.
    std::vector<std::size_t> waits = r.speechWaits;
    std::sort(waits.begin(), waits.end());
    EXPECT_LE(waits[waits.size() * 95 / 100], 10u) << c.kbps;
    EXPECT_GE(r.frames, 25 * c.fps / 2) << "the picture still comes";
}

// Speech in 20 ms frames finds no gap between them that a frame fits: each frame is kept
// small enough that what a speech frame waits behind one stays short.
TEST(VideoRate, ShortSpeechFramesWaitBehindAtMostASmallFrame) {
    for (const int kbps : {512, 256}) {
        VideoRate rate(1000);
        Link link{kbps};
        const Outcome r = simulate(rate, link, 30, Ms{5000}, -1, 0, Speech{2, 70});
        std::vector<std::size_t> waits = r.speechWaits;
        std::sort(waits.begin(), waits.end());
        EXPECT_LE(waits[waits.size() * 95 / 100], 30u) << kbps;
        EXPECT_GE(r.frames, 25 * r.finalMode.fps / 2) << kbps;
    }
}

TEST(VideoRate, ALinkThatNarrowsIsFollowedDown) {
    VideoRate rate(1000);
    Link link{0};
    const Outcome r = simulate(rate, link, 40, Ms{25000}, 20, 300);
    EXPECT_LE(r.meanKbpsAfter, 300);
    EXPECT_LE(r.worstQueueAfter, std::size_t(300 * 1000 / 8 / 5 * 3 / 2));
    EXPECT_NE(r.finalMode, plx::kVideoModes[0]);
}

TEST(VideoRate, ALinkAtTheEdgeOfTwoModesDoesNotFlipBetweenThem) {
    for (const int kbps : {360, 380, 400, 170}) {
        VideoRate rate(1000);
        Link link{kbps};
        int changes = 0;
        plx::VideoMode last = rate.mode();
        for (int t = 0; t < 60 * 100; ++t) {
            const Ms now{t * 10};
            link.tick();
            rate.sample(link.queued, link.written, now);
            if (t % 20 == 0) link.write(140);
            if (rate.mayCode(link.queued, now)) {
                link.write(std::size_t(rate.targetKbps()) * 1000 / 8 / std::size_t(rate.mode().fps) + 25);
                rate.coded(now);
            }
            if (!(rate.mode() == last)) {
                ++changes;
                last = rate.mode();
            }
        }
        // Each change costs the peer a keyframe: a handful in a minute at most.
        EXPECT_LE(changes, 6) << kbps;
    }
}

TEST(VideoRate, ALinkThatWidensIsFollowedUpOneModeAtATime) {
    VideoRate rate(1000);
    Link link{150};
    Outcome r = simulate(rate, link, 15, Ms{0});
    EXPECT_EQ(r.finalMode.size, plx::wire::kSharpSmall);
    link.kbps = 0;
    // Continue the same call: the clock goes on from where it was.
    std::vector<plx::VideoMode> seen;
    for (int t = 1500; t < 5000; ++t) {
        const Ms now{t * 10};
        link.tick();
        rate.sample(link.queued, link.written, now);
        if (rate.mayCode(link.queued, now)) {
            link.write(std::size_t(rate.targetKbps()) * 1000 / 8 / std::size_t(rate.mode().fps));
            rate.coded(now);
        }
        if (seen.empty() || !(seen.back() == rate.mode())) seen.push_back(rate.mode());
    }
    EXPECT_EQ(rate.mode(), plx::kVideoModes[0]);
    // Each change moved one step: sizes and rates in the table's order.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const auto at = [](const plx::VideoMode& m) {
            return std::find(std::begin(plx::kVideoModes), std::end(plx::kVideoModes), m) - std::begin(plx::kVideoModes);
        };
        EXPECT_EQ(at(seen[i - 1]) - at(seen[i]), 1) << i;
    }
}

}  // namespace
