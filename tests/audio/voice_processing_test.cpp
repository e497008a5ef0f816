// The capture clean-up on its own: the echo reference's timeline, echo cancellation of a
// synthetic room at a known delay, voice detection, and blocks left untouched while off.
#include "audio/capture_processing.h"
#include "audio/echo_reference.h"
#include "audio/plx_audio_processing.h"
#include "audio/voice_processing.h"
#include "babble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <random>
#include <vector>

namespace plx::audio {
namespace {

constexpr int kRate = 8000;
constexpr std::int64_t kNsPerSample = 1000000000 / kRate;

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v / 256) + 128, 0L, 255L)); }

using test::babble;

double energy(const std::vector<std::uint8_t>& s, std::size_t from) {
    double e = 1e-9;
    for (std::size_t i = from; i < s.size(); ++i) e += (s[i] - 128.0) * (s[i] - 128.0);
    return e;
}

TEST(EchoReference, ReadsWhatPlayedAtItsTimeAndSilenceElsewhere) {
    EchoReference r(kRate);
    const std::vector<std::uint8_t> chunk = {128 + 1, 128 + 2, 128 + 3, 128 + 4};
    const std::int64_t at = 1000;  // sample position
    r.write(chunk.data(), chunk.size(), at * kNsPerSample);
    std::vector<std::int16_t> out(8, -1);
    r.read(at - 2, out.size(), out.data());
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 256, 512, 768, 1024, 0, 0}));
    // A slot written a whole ring ago is not this position's.
    r.read(at + static_cast<std::int64_t>(EchoReference::kSlots), 4, out.data());
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 4), (std::vector<std::int16_t>(4, 0)));
}

TEST(EchoReference, AChunkThatWobblesNearTheLastEndContinuesIt) {
    EchoReference r(kRate);
    const std::vector<std::uint8_t> a(160, 128 + 10), b(160, 128 + 20);
    r.write(a.data(), a.size(), 0);
    r.write(b.data(), b.size(), (160 + 37) * kNsPerSample);  // 37 samples late: the callback's wobble
    std::vector<std::int16_t> out(320);
    r.read(0, out.size(), out.data());
    EXPECT_EQ(out[159], 10 * 256);
    EXPECT_EQ(out[160], 20 * 256);  // joined, no gap
    // Far from the end: a new stretch where the device says.
    r.write(a.data(), a.size(), 10000 * kNsPerSample);
    r.read(10000, 1, out.data());
    EXPECT_EQ(out[0], 10 * 256);
}

// The speaker plays `far` in 20 ms chunks, each heard at its own time; the microphone hears
// it back after delayMs at gainDb and the processing gets 200 ms blocks, each stamped with
// the time of its last sample, as the devices report them.
struct Room {
    double delayMs;
    double gainDb;
};

std::vector<std::uint8_t> runRoom(CaptureProcessing& p, const std::vector<double>& far, const Room& room,
                                  std::vector<std::uint8_t>* rawMic, const std::vector<double>* nearTalk = nullptr) {
    const std::int64_t origin = 5 * kRate;  // positions of the timeline
    const int delay = static_cast<int>(room.delayMs * kRate / 1000);
    const double gain = std::pow(10, room.gainDb / 20);
    std::vector<std::uint8_t> speaker(far.size()), mic(far.size());
    for (std::size_t i = 0; i < far.size(); ++i) speaker[i] = toByte(far[i]);
    for (std::size_t i = 0; i < far.size(); ++i) {
        const double echo = i >= static_cast<std::size_t>(delay) ? (speaker[i - delay] - 128.0) * 256 * gain : 0;
        mic[i] = toByte(echo + (nearTalk ? (*nearTalk)[i] : 0));
    }
    if (rawMic) *rawMic = mic;
    std::vector<std::uint8_t> out;
    constexpr std::size_t kChunk = 160, kBlock = 1600;
    std::size_t played = 0;
    for (std::size_t b = 0; b + kBlock <= mic.size(); b += kBlock) {
        // Playback runs ahead of capture: what was heard up to the block's end is in.
        for (; played < b + kBlock; played += kChunk)
            p.reference().write(speaker.data() + played, kChunk,
                                (origin + static_cast<std::int64_t>(played)) * kNsPerSample);
        std::vector<std::uint8_t> block(mic.begin() + static_cast<std::ptrdiff_t>(b),
                                        mic.begin() + static_cast<std::ptrdiff_t>(b + kBlock));
        p.block(block.data(), block.size(), (origin + static_cast<std::int64_t>(b + kBlock)) * kNsPerSample);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

class EchoCancelling : public ::testing::TestWithParam<Room> {};

TEST_P(EchoCancelling, TheEchoOfAKnownRoomIsFifteenDecibelsDownAfterTwoSeconds) {
    CaptureProcessing p(kRate);
    ASSERT_TRUE(p.setFlags(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_VOICE_DETECT));
    std::vector<std::uint8_t> mic;
    const std::vector<std::uint8_t> out = runRoom(p, babble(8, 1), GetParam(), &mic);
    const std::size_t settled = 2 * kRate;
    const double erle = 10 * std::log10(energy(std::vector<std::uint8_t>(mic.begin(), mic.begin() + out.size()), settled) /
                                        energy(out, settled));
    EXPECT_GE(erle, 15.0) << "delay " << GetParam().delayMs << " ms";
    std::printf("echo of %.0f ms at %.0f dB: %.1f dB down\n", GetParam().delayMs, GetParam().gainDb, erle);
}

// 180 ms is beyond the canceller's short filter: only its long one, which this library has
// to hand it across the library boundary, reaches it.
INSTANTIATE_TEST_SUITE_P(Rooms, EchoCancelling, ::testing::Values(Room{60, -6}, Room{150, 0}, Room{180, 0}));

TEST(EchoCancelling, TheCancellerLibraryTakesOurOptions) { EXPECT_TRUE(VoiceProcessor::longFilter()); }

// Five seconds as a copy on the echo rig had them (its room at 150 ms and 0 dB; the
// reference as read from the timeline, 111 ms ahead of its echo): beyond the canceller's
// short filter, so cancelled only when it takes the long filter this library asks for.
TEST(EchoCancelling, ARecordedRoomBeyondTheShortFilterIsCancelled) {
    std::ifstream nearFile(PLX_AUDIO_TEST_DATA "/room150_near.u8", std::ios::binary);
    std::ifstream farFile(PLX_AUDIO_TEST_DATA "/room150_far.s16", std::ios::binary);
    std::vector<std::uint8_t> mic((std::istreambuf_iterator<char>(nearFile)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> far(mic.size());
    farFile.read(reinterpret_cast<char*>(far.data()), static_cast<std::streamsize>(far.size() * 2));
    ASSERT_EQ(mic.size(), 40000u);
    ASSERT_TRUE(farFile);
    auto v = VoiceProcessor::make(kRate);
    ASSERT_NE(v, nullptr);
    v->configure({true, true, false});
    double in = 1, out = 1;
    for (std::size_t at = 0; at + 1600 <= mic.size(); at += 1600) {
        std::vector<std::int16_t> block(1600);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>((mic[at + i] - 128) * 256);
        const std::vector<std::int16_t> before = block;
        v->process(far.data() + at, block.data(), 1600);
        if (at < 2 * kRate) continue;
        for (std::size_t i = 0; i < block.size(); ++i) {
            in += static_cast<double>(before[i]) * before[i];
            out += static_cast<double>(block[i]) * block[i];
        }
    }
    EXPECT_GE(10 * std::log10(in / out), 15.0);
}

// The wideband path's shape: 16-bit samples at 16000 a second in 20 ms blocks.
TEST(EchoCancelling, SixteenBitWidebandBlocksAreCancelledToo) {
    constexpr int kWide = 16000;
    constexpr std::int64_t kNsPerWide = 1000000000 / kWide;
    CaptureProcessing p(kWide);
    ASSERT_TRUE(p.setFlags(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_VOICE_DETECT));
    const std::vector<double> talk8k = babble(6, 5);
    std::vector<std::int16_t> speaker(talk8k.size() * 2);
    for (std::size_t i = 0; i < speaker.size(); ++i) speaker[i] = static_cast<std::int16_t>(talk8k[i / 2]);
    const int delay = 60 * kWide / 1000;
    double in = 1, out = 1;
    const std::int64_t origin = 5 * kWide;
    for (std::size_t b = 0; b + 320 <= speaker.size(); b += 320) {
        p.reference().write(speaker.data() + b, 320, (origin + static_cast<std::int64_t>(b)) * kNsPerWide);
        std::vector<std::int16_t> block(320);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = b + i >= static_cast<std::size_t>(delay) ? static_cast<std::int16_t>(speaker[b + i - delay] / 2) : 0;
        const std::vector<std::int16_t> before = block;
        p.block(block.data(), block.size(), (origin + static_cast<std::int64_t>(b + 320)) * kNsPerWide);
        if (b < 2u * kWide) continue;
        for (std::size_t i = 0; i < block.size(); ++i) {
            in += static_cast<double>(before[i]) * before[i];
            out += static_cast<double>(block[i]) * block[i];
        }
    }
    EXPECT_GE(10 * std::log10(in / out), 15.0);
}

TEST(EchoCancelling, WithoutTheCancellerTheEchoStays) {
    CaptureProcessing p(kRate);
    ASSERT_TRUE(p.setFlags(PLX_AUDIO_VOICE_DETECT));
    std::vector<std::uint8_t> mic;
    const std::vector<std::uint8_t> out = runRoom(p, babble(4, 1), Room{60, -6}, &mic);
    const double change =
        10 * std::log10(energy(std::vector<std::uint8_t>(mic.begin(), mic.begin() + out.size()), 0) / energy(out, 0));
    EXPECT_LT(std::fabs(change), 1.0);
}

TEST(CaptureProcessing, OffLeavesEveryByteAndCallsEveryBlockVoice) {
    CaptureProcessing p(kRate);
    std::vector<std::uint8_t> block(1600);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37);
    const std::vector<std::uint8_t> before = block;
    EXPECT_TRUE(p.block(block.data(), block.size(), 1000000000));
    EXPECT_EQ(block, before);
    // Turned on and off again: untouched again.
    ASSERT_TRUE(p.setFlags(PLX_AUDIO_NOISE_SUPPRESS));
    ASSERT_TRUE(p.setFlags(0));
    EXPECT_TRUE(p.block(block.data(), block.size(), 1200000000));
    EXPECT_EQ(block, before);
}

TEST(CaptureProcessing, UnknownFlagsAreIgnored) {
    CaptureProcessing p(kRate);
    ASSERT_TRUE(p.setFlags(0x70));
    EXPECT_EQ(p.flags(), 0);
}

// Blocks of 200 ms: silence, faint hiss, or speech-like sound; the last block of a table
// row decides, after the hang-over of the ones before has run out.
TEST(VoiceDetection, SilenceAndHissAreNotSpeechAndSpeechIs) {
    struct Case {
        const char* name;
        double hiss;    // standard deviation of white noise
        bool speech;    // a speaking voice over it
        bool expected;
    };
    const Case cases[] = {
        {"digital silence", 0, false, false},
        {"faint hiss", 300, false, false},
        {"speech", 0, true, true},
        {"speech over hiss", 300, true, true},
    };
    for (const Case& c : cases) {
        CaptureProcessing p(kRate);
        ASSERT_TRUE(p.setFlags(PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_VOICE_DETECT));
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0, 1);
        const std::vector<double> voice = babble(3, 7);
        bool last = false;
        for (std::size_t b = 0; b + 1600 <= voice.size(); b += 1600) {
            std::vector<std::uint8_t> block(1600);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = toByte((c.speech ? voice[b + i] : 0) + c.hiss * noise(random));
            last = p.block(block.data(), block.size(),
                           static_cast<std::int64_t>(b + 1600) * kNsPerSample + 1000000000);
        }
        EXPECT_EQ(last, c.expected) << c.name;
    }
}

TEST(VoiceProcessor, ServesTheTwoRatesOfTheCodecsAndTakesTwentyMillisecondFrames) {
    EXPECT_EQ(VoiceProcessor::make(11025), nullptr);
    for (int rate : {8000, 16000}) {
        auto v = VoiceProcessor::make(rate);
        ASSERT_NE(v, nullptr) << rate;
        EXPECT_EQ(v->frameSamples(), rate / 100);
        v->configure({true, true, true});
        std::vector<std::int16_t> far(static_cast<std::size_t>(rate / 50)), near(far.size(), 0);
        EXPECT_FALSE(v->process(far.data(), near.data(), static_cast<int>(near.size())));  // 20 ms of silence
    }
}

// Double talk from the first moment of a call, as when both say hello at once: Bob talks
// for 5.5 s while Ann's speech comes back through his room (60 ms, -6 dB) from 0.4 s on and
// goes on after him. Blocks are stamped on the timeline from `origin` (samples). Returns how
// far down the echo is once Bob is silent, and how many of those blocks were called speech.
struct Leak {
    double downDb;
    int voiced, blocks;
};
Leak doubleTalkCall(CaptureProcessing& p, std::int64_t origin, unsigned seed, bool room) {
    constexpr double kSeconds = 10, kFarFrom = 0.4, kNear = 5.5;
    const std::vector<double> farTalk = babble(kSeconds, seed), nearTalk = babble(kNear, seed + 100);
    const auto n = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<std::uint8_t> speaker(n, 128), mic(n, 128);
    const auto farFrom = static_cast<std::size_t>(kFarFrom * kRate);
    for (std::size_t i = farFrom; i < n; ++i) speaker[i] = toByte(farTalk[i - farFrom]);
    const std::size_t delay = 60 * kRate / 1000;
    const double gain = std::pow(10, -6 / 20.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double echo = room && i >= delay ? (speaker[i - delay] - 128.0) * 256 * gain : 0;
        mic[i] = toByte(echo + (i < nearTalk.size() ? nearTalk[i] : 0));
    }
    Leak leak{0, 0, 0};
    double in = 1, out = 1;
    const auto quietFrom = static_cast<std::size_t>((kNear + 0.5) * kRate);  // past the hang-over
    for (std::size_t b = 0; b + 1600 <= n; b += 1600) {
        for (std::size_t c = b; c < b + 1600; c += 160)
            p.reference().write(speaker.data() + c, 160, (origin + static_cast<std::int64_t>(c)) * kNsPerSample);
        std::vector<std::uint8_t> block(mic.begin() + static_cast<std::ptrdiff_t>(b),
                                        mic.begin() + static_cast<std::ptrdiff_t>(b + 1600));
        const bool voice = p.block(block.data(), block.size(), (origin + static_cast<std::int64_t>(b + 1600)) * kNsPerSample);
        if (b < quietFrom) continue;
        for (std::size_t i = 0; i < block.size(); ++i) {
            in += (mic[b + i] - 128.0) * (mic[b + i] - 128.0);
            out += (block[i] - 128.0) * (block[i] - 128.0);
        }
        leak.voiced += voice;
        ++leak.blocks;
    }
    leak.downDb = 10 * std::log10(in / out);
    return leak;
}

// A call without a room before, its microphone closed and opened again for the next call:
// the canceller must not carry over what it made of the first (it once let the echo
// through for the rest of the second call, sent as speech).
TEST(EchoCancelling, ANewMicrophoneSessionMeetsDoubleTalkInANewRoomAfresh) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        CaptureProcessing p(kRate);
        ASSERT_TRUE(p.setFlags(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL |
                               PLX_AUDIO_VOICE_DETECT));
        p.startSession();
        doubleTalkCall(p, 100 * kRate, seed + 50, false);
        p.startSession();
        const Leak leak = doubleTalkCall(p, 300 * kRate, seed, true);
        EXPECT_GE(leak.downDb, 15.0) << "seed " << seed;
        EXPECT_LE(leak.voiced, leak.blocks / 10) << "seed " << seed << ": echo sent as speech";
    }
}

// Push to talk's clean-up is not started afresh at each press: the noise it has learnt
// stays learnt, so a press in steady noise comes out as quiet as the last one ended.
TEST(CaptureProcessing, PushToTalkKeepsWhatItLearntOfTheNoiseAcrossPresses) {
    CaptureProcessing kept(kRate), fresh(kRate);
    for (CaptureProcessing* p : {&kept, &fresh}) ASSERT_TRUE(p->setFlags(PLX_AUDIO_NOISE_SUPPRESS));
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0, 1500);
    auto noiseBlock = [&] {
        std::vector<std::uint8_t> b(1600);
        for (auto& v : b) v = toByte(noise(random));
        return b;
    };
    std::int64_t at = 0;
    for (int i = 0; i < 15; ++i) {  // three seconds of the first press
        auto b = noiseBlock();
        at += 1600;
        kept.block(b.data(), b.size(), at * kNsPerSample);
    }
    kept.startSession();  // the button pressed again
    fresh.startSession();
    auto b = noiseBlock();
    auto c = b;
    at += 16000;
    kept.block(b.data(), b.size(), at * kNsPerSample);
    fresh.block(c.data(), c.size(), at * kNsPerSample);
    EXPECT_LT(energy(b, 0) * 2, energy(c, 0)) << "the second press started its noise estimate again";
}

}  // namespace
}  // namespace plx::audio
