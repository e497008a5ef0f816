// The jitter buffer on a clock of the test's own: frames of a tone coded by the real
// encoder arrive as a scripted link delivers them, and a device model pulls sound as it
// plays it.
#include "media/jitter_buffer.h"
#include "media/wideband_stream.h"
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <string>
#include <vector>

namespace plx {
namespace {

constexpr int kFrame = kWidebandFrameSamples;
constexpr double kPullAheadMs = 10;  // the rig's device asks when less than this is left

// Coded frames of a 440 Hz tone, the same packets every time.
const std::vector<std::string>& tonePackets() {
    static const std::vector<std::string> packets = [] {
        std::vector<std::string> out;
        WidebandEncoder encoder;
        std::array<std::int16_t, kFrame> pcm{};
        std::array<std::uint8_t, 1275> bytes{};
        for (int f = 0; f < 3000; ++f) {
            for (int i = 0; i < kFrame; ++i)
                pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * (f * kFrame + i) / kWidebandRate));
            const std::size_t n = encoder.encode(pcm, bytes);
            out.emplace_back(reinterpret_cast<const char*>(bytes.data()), n);
        }
        return out;
    }();
    return packets;
}

// A fit that only keeps the length (the pitch-keeping step is tested on its own), and counts.
struct CountingFit {
    int calls = 0;
    std::vector<std::size_t> lengths;
    JitterBuffer::Fit fit() {
        return [this](std::span<const std::int16_t> block, int wanted, int) {
            ++calls;
            const std::size_t n = block.size() + static_cast<std::size_t>(wanted);
            lengths.push_back(n);
            std::vector<std::int16_t> out(n);
            for (std::size_t i = 0; i < n; ++i) out[i] = block[i * block.size() / n];
            return out;
        };
    }
};

// Frame k is sent at k * 20 ms (plus the pause offsets) and arrives after transit(k);
// a negative transit loses it. The device plays what it pulled in real time and pulls
// again when less than 10 ms is left.
struct Rig {
    CountingFit fit;
    JitterBuffer jb{fit.fit(), kPullAheadMs};
    Rig() = default;
    explicit Rig(JitterBuffer::Fit other) : jb(std::move(other), kPullAheadMs) {}
    std::int64_t now = 0;
    double deviceMs = 0;
    std::int64_t played = 0;  // samples pulled
    int pulls = 0;            // frames played
    std::vector<std::int16_t> output;
    bool keepOutput = false;
    std::vector<std::int16_t> lastPulled;
    std::multimap<std::int64_t, int> arrivals;  // arrival time -> frame

    void send(int frame, double transitMs, std::uint32_t offsetSamples = 0) {
        if (transitMs < 0) return;
        arrivals.emplace(static_cast<std::int64_t>(frame * kWidebandFrameMs + offsetSamples / 16 + transitMs),
                         frame + static_cast<int>(offsetSamples) * 0);
        offsets[frame] = offsetSamples;
    }
    std::map<int, std::uint32_t> offsets;

    void runUntil(std::int64_t end, const std::function<void()>& eachMs = {}) {
        for (; now < end; ++now) {
            for (auto it = arrivals.begin(); it != arrivals.end() && it->first <= now; it = arrivals.erase(it)) {
                const int k = it->second;
                const std::string& p = tonePackets()[static_cast<std::size_t>(k) % tonePackets().size()];
                jb.push(wire::WidebandFrame{static_cast<std::uint16_t>(k),
                                            static_cast<std::uint32_t>(k * kFrame + offsets[k]), p},
                        now);
            }
            while (deviceMs < 10) {
                const auto s = jb.pull(now);
                if (s.empty()) break;
                deviceMs += s.size() / 16.0;
                played += static_cast<std::int64_t>(s.size());
                ++pulls;
                if (keepOutput) output.insert(output.end(), s.begin(), s.end());
                lastPulled.assign(s.begin(), s.end());
            }
            deviceMs = std::max(0.0, deviceMs - 1);
            if (eachMs) eachMs();
        }
    }
};

// The same frames through a plain decoder in order: what the buffer must play when nothing is late.
std::vector<std::int16_t> decodedInOrder(int frames) {
    WidebandDecoder d;
    std::vector<std::int16_t> out;
    std::array<std::int16_t, kFrame> pcm{};
    for (int k = 0; k < frames; ++k) {
        const std::string& p = tonePackets()[static_cast<std::size_t>(k)];
        d.decode(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()), pcm);
        out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}

TEST(JitterBuffer, ReorderedFramesWithinTheTargetPlayAsSent) {
    Rig rig;
    rig.keepOutput = true;
    // Pairs swapped on the way: each odd frame comes 5 ms before the even one before it.
    for (int k = 0; k < 50; ++k) rig.send(k, (k % 2 == 0) ? 30 : 5);
    rig.runUntil(1100);
    EXPECT_EQ(rig.jb.counters().late, 0);
    EXPECT_EQ(rig.jb.counters().recovered, 0);
    EXPECT_EQ(rig.fit.calls, 0) << "nothing to steer";
    ASSERT_GE(rig.output.size(), 50u * kFrame);
    const std::vector<std::int16_t> expected = decodedInOrder(50);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rig.output.begin())) << "frames played in sequence order";
}

TEST(JitterBuffer, LostFrameIsRebuiltFromTheNextOrConcealed) {
    struct Case {
        const char* what;
        std::vector<int> lost;
        int recovered, concealed;
    };
    const Case cases[] = {
        {"one lost: the next frame's redundancy", {21}, 1, 0},
        {"two lost: the first concealed, the second rebuilt", {21, 22}, 1, 1},
        {"three lost", {21, 22, 23}, 1, 2},
    };
    // A link whose every fifth frame comes 25 ms late: once the buffer has learnt it, it
    // holds a frame more than the least, so the frame after a lost one is there in time.
    // Each run is judged against the same link without the losses.
    auto run = [](const std::vector<int>& lost) {
        Rig rig;
        for (int k = 0; k < 60; ++k)
            rig.send(k, std::find(lost.begin(), lost.end(), k) != lost.end() ? -1 : (k % 5 == 0 ? 55 : 30));
        rig.runUntil(1500);
        return std::tuple{rig.jb.counters().recovered, rig.jb.counters().concealed, rig.pulls};
    };
    const auto [recoveredBefore, concealedBefore, pullsBefore] = run({});
    for (const Case& c : cases) {
        const auto [recovered, concealed, pulls] = run(c.lost);
        EXPECT_EQ(recovered - recoveredBefore, c.recovered) << c.what;
        EXPECT_EQ(concealed - concealedBefore, c.concealed) << c.what;
        EXPECT_EQ(pulls, pullsBefore) << c.what << ": no frame skipped";
    }
}

TEST(JitterBuffer, FramesLateBeyondTheTargetAreStoodInForCountedAndRaiseTheTarget) {
    Rig rig;
    // From frame 30 on, every tenth frame comes 150 ms late: more than the tail the target leaves out.
    for (int k = 0; k < 200; ++k) rig.send(k, k >= 30 && k % 10 == 0 ? 180 : 30);
    rig.runUntil(30 * 20 + 25);
    const double targetBefore = rig.jb.targetMs();
    rig.runUntil(30 * 20 + 200);
    EXPECT_EQ(rig.jb.counters().late, 1) << "the first of them came after its turn";
    EXPECT_EQ(rig.jb.counters().recovered + rig.jb.counters().concealed, 1) << "the decoder stood in for it";
    rig.runUntil(2500);
    const int lateBy2500 = rig.jb.counters().late;
    rig.runUntil(4100);
    EXPECT_EQ(targetBefore, JitterBuffer::kMinTargetMs + kPullAheadMs) << "starts low on a steady link";
    EXPECT_GE(rig.jb.targetMs(), 150 + kWidebandFrameMs) << "the target covers them once they are common";
    EXPECT_EQ(rig.jb.counters().late, lateBy2500) << "once the delay has grown to it, they come in time";
    EXPECT_GT(rig.jb.counters().stretched, 0);
}

TEST(JitterBuffer, SteadyArrivalsNeverGrowTheDelay) {
    Rig rig;
    for (int k = 0; k < 3000; ++k) rig.send(k, 50);  // a minute of speech
    double most = 0, first = -1;
    int fitsWhileTalking = -1;
    rig.runUntil(61 * 1000, [&] {
        if (rig.now == 60000) fitsWhileTalking = rig.fit.calls;
        if (!rig.jb.playing()) return;
        if (rig.now > 500 && first < 0) first = rig.jb.delayMs() + rig.deviceMs;
        if (rig.now > 500 && rig.now < 60000) most = std::max(most, rig.jb.delayMs() + rig.deviceMs);
    });
    EXPECT_LE(most, first + 10 + kWidebandFrameMs);
    EXPECT_EQ(fitsWhileTalking, 0);
    EXPECT_EQ(rig.jb.counters().concealed, JitterBuffer::kMaxStandInFrames) << "only the end of the stream";
}

// A microphone that delivers nothing for a second and then all of it at once, steadily after.
TEST(JitterBuffer, AfterABurstTheDelayFallsBackToTheSteadyFigure) {
    auto run = [](bool burst) {
        Rig rig;
        for (int k = 0; k < 500; ++k) rig.send(k, burst && k < 50 ? 50 + (1000 - k * 20) : 50);
        double delayAtEnd = 0;
        int fits = 0;
        rig.runUntil(12 * 1000, [&] {
            if (rig.now == 7000) delayAtEnd = rig.jb.delayMs() + rig.deviceMs;
            if (rig.now == 10000) fits = rig.fit.calls;
        });
        return std::pair{delayAtEnd, fits};
    };
    const auto [steady, steadyFits] = run(false);
    // The burst holds about a second; ten seconds later (two of them the window) it is gone.
    Rig burst;
    for (int k = 0; k < 500; ++k) burst.send(k, k < 50 ? 50 + (1000 - k * 20) : 50);
    double peak = 0, at7s = 0;
    burst.runUntil(12 * 1000, [&] {
        peak = std::max(peak, burst.jb.delayMs());
        if (burst.now == 1000 + 6000) at7s = burst.jb.delayMs() + burst.deviceMs;
    });
    EXPECT_GT(peak, 500) << "the burst is held";
    EXPECT_NEAR(at7s, steady, 20) << "back within six seconds of the burst";
    EXPECT_GT(burst.jb.counters().shrunk, 0);
    EXPECT_EQ(steadyFits, 0);
    EXPECT_EQ(burst.jb.counters().concealed, JitterBuffer::kMaxStandInFrames) << "nothing lost on the way";
}

// The slack of a burst is given back at the tone's pitch: whole periods are left out. The
// fit that only keeps the length (a resampling) plays those frames a quarter sharp.
TEST(JitterBuffer, ShrinkingKeepsThePitch) {
    auto shrunkTone = [](JitterBuffer::Fit fit) {
        Rig rig(std::move(fit));
        for (int k = 0; k < 500; ++k) rig.send(k, k < 50 ? 50 + (1000 - k * 20) : 50);
        std::vector<std::int16_t> shrunk;
        int before = 0;
        rig.runUntil(10 * 1000, [&] {
            if (rig.jb.counters().shrunk == before) return;
            before = rig.jb.counters().shrunk;
            shrunk.insert(shrunk.end(), rig.lastPulled.begin(), rig.lastPulled.end());
        });
        EXPECT_GT(before, 20);
        return test::estimateFrequency(shrunk, kWidebandRate);
    };
    EXPECT_NEAR(shrunkTone(pitchKeepingFit()), 440, 5);
    CountingFit resampling;
    EXPECT_GT(shrunkTone(resampling.fit()), 480) << "the rig tells a resampling apart";
}

TEST(JitterBuffer, JitteryLinkSettlesWithoutGrowingOrRunningDry) {
    Rig rig;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> transit(40, 120);
    for (int k = 0; k < 1500; ++k) rig.send(k, transit(random));
    int concealedAfter2s = -1;
    double most = 0;
    rig.runUntil(30 * 1000 + 500, [&] {
        if (rig.now == 2000) concealedAfter2s = rig.jb.counters().concealed + rig.jb.counters().recovered;
        if (rig.now > 5000 && rig.jb.playing()) most = std::max(most, rig.jb.delayMs());
    });
    const int concealedLater =
        rig.jb.counters().concealed + rig.jb.counters().recovered - concealedAfter2s - JitterBuffer::kMaxStandInFrames;
    EXPECT_LE(concealedLater, 1500 / 50) << "under 2 % after the first two seconds";
    EXPECT_LT(most, 160) << "bounded by the spread of the link";
    EXPECT_GT(rig.jb.targetMs(), 80);
    EXPECT_LT(rig.jb.targetMs(), 120);
}

// Over a stream socket a stall of the link holds frames back and then hands them over at
// once: nothing is lost. The stand-in covers the stall, the frames play when they come, and
// the delay is shrunk back to what the link needs.
TEST(JitterBuffer, ArrivalSpikeMidSpurtIsCoveredAndCaughtUp) {
    constexpr int kSpikeFrom = 100;                        // the link stalls 2 s in ...
    constexpr double kSpikeMs = 150;                       // ... for 150 ms
    constexpr double kTransitMs = 30;
    auto run = [](bool spike) {
        Rig rig;
        for (int k = 0; k < 400; ++k) {
            const double sentMs = k * kWidebandFrameMs;
            const double held = kSpikeFrom * kWidebandFrameMs + kSpikeMs - sentMs;
            rig.send(k, kTransitMs + (spike && k >= kSpikeFrom && held > 0 ? held : 0));
        }
        struct Result {
            int streams, late, dryMs;
            double delayAt7s, targetAt7s;
        } r{};
        bool started = false;
        rig.runUntil(400 * 20, [&] {
            started = started || rig.jb.playing();
            // Silence at the device while the talker still talks is an underrun.
            if (started && rig.now < 399 * 20 && rig.deviceMs <= 0) ++r.dryMs;
            if (rig.now == 7000) {
                r.delayAt7s = rig.jb.delayMs() + rig.deviceMs;
                r.targetAt7s = rig.jb.targetMs();
            }
        });
        r.streams = rig.jb.counters().streams;
        r.late = rig.jb.counters().late;
        return r;
    };
    const auto steady = run(false);
    const auto spiked = run(true);
    EXPECT_EQ(spiked.streams, 1) << "the spike did not end the stream";
    EXPECT_EQ(spiked.late, 0) << "every held-back frame played";
    EXPECT_EQ(spiked.dryMs, steady.dryMs) << "the device never ran dry for it";
    EXPECT_NEAR(spiked.delayAt7s, steady.delayAt7s, kWidebandFrameMs) << "the delay came back";
    EXPECT_NEAR(spiked.targetAt7s, steady.targetAt7s, 1) << "and so did the target, once the window passed";
}

// Whether the talker went silent is told by the sender's timestamps: a frame whose timestamp
// jumps ahead of what played starts a new stream (it waits its target again), whether it
// comes while the stand-in still plays or after; a stand-in left without frames fades out.
TEST(JitterBuffer, PauseInTalkStartsANewStreamAfterAFadedStandIn) {
    struct Case {
        const char* what;
        double pauseMs;  // between frame 49 and frame 50, in the sender's timestamps
    };
    const Case cases[] = {
        {"a pause shorter than the stand-in", 100},
        {"a pause longer than the stand-in", 1000},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.keepOutput = true;
        const auto offset = static_cast<std::uint32_t>(c.pauseMs * 16);
        for (int k = 0; k < 100; ++k) rig.send(k, 30, k < 50 ? 0 : offset);
        rig.runUntil(static_cast<std::int64_t>(100 * 20 + c.pauseMs + 500));
        EXPECT_EQ(rig.jb.counters().streams, 2) << c.what;
        EXPECT_EQ(rig.jb.counters().late, 0) << c.what;
        EXPECT_EQ(rig.played, (100 + rig.jb.counters().concealed) * kFrame) << c.what << ": no frame passed by";
        if (c.pauseMs < JitterBuffer::kMaxStandInFrames * kWidebandFrameMs) {
            EXPECT_LT(rig.jb.counters().concealed, 2 * JitterBuffer::kMaxStandInFrames) << c.what << ": cut short";
            continue;
        }
        EXPECT_EQ(rig.jb.counters().concealed, 2 * JitterBuffer::kMaxStandInFrames) << c.what;
        // After the first spurt: the stand-in at full level, then faded to nothing.
        const std::size_t end = static_cast<std::size_t>((50 + JitterBuffer::kMaxStandInFrames) * kFrame);
        ASSERT_GE(rig.output.size(), end);
        const auto peak = [&](std::size_t from, std::size_t to) {
            int most = 0;
            for (std::size_t i = from; i < to; ++i) most = std::max(most, std::abs(static_cast<int>(rig.output[i])));
            return most;
        };
        EXPECT_GT(peak(50 * kFrame, 51 * kFrame), 2000) << c.what << ": the stand-in goes on with the tone";
        EXPECT_LT(peak(end - kFrame / 4, end), 200) << c.what << ": and ends in silence";
    }
}

TEST(JitterBuffer, SequenceAndTimestampWrapAround) {
    CountingFit fit;
    JitterBuffer jb(fit.fit());
    std::int64_t now = 0;
    int pulled = 0;
    for (int k = 0; k < 40; ++k, now += 20) {
        const auto seq = static_cast<std::uint16_t>(65520 + k);
        const auto ts = static_cast<std::uint32_t>(0xFFFFF000u + static_cast<std::uint32_t>(k * kFrame));
        jb.push(wire::WidebandFrame{seq, ts, tonePackets()[static_cast<std::size_t>(k)]}, now);
        const auto s = jb.pull(now);
        if (k == 0) continue;  // two frames make the start
        EXPECT_EQ(s.size(), static_cast<std::size_t>(kFrame)) << k;
        ++pulled;
    }
    EXPECT_EQ(pulled, 39);
    EXPECT_EQ(jb.counters().late, 0);
    EXPECT_EQ(jb.counters().concealed, 0);
    EXPECT_EQ(jb.counters().recovered, 0);
    EXPECT_EQ(jb.targetMs(), JitterBuffer::kMinTargetMs) << "a steady stream across the wrap";
    EXPECT_EQ(fit.calls, 0);
}

TEST(JitterBuffer, PacketsThatAreNotOneFrameAreRefused) {
    CountingFit fit;
    JitterBuffer jb(fit.fit());
    const std::string cases[] = {
        std::string(1, '\xFF'),            // code 3 without its count byte
        std::string("\x0B", 1),            // a 60 ms frame configuration
        std::string("\x08\x01", 2) + std::string(2, '\x00') // code 0 at 20 ms but another config is fine: kept
    };
    jb.push(wire::WidebandFrame{1, 320, cases[0]}, 0);
    jb.push(wire::WidebandFrame{2, 640, cases[1]}, 20);
    EXPECT_EQ(jb.counters().refused, 2);
    EXPECT_TRUE(jb.pull(1000).empty()) << "nothing held to play";
}

}  // namespace
}  // namespace plx
