// The wideband path between two streams in one process, on the library's own wideband code
// over the virtual frame device: what one side records the other plays, in order and at
// its pitch; the lamps, the volumes and the fall-back to GSM; hands-free calls.
#include "media/wideband_stream.h"

#include "audio/plx_audio_processing.h"
#include "audio/wideband.h"
#include "platform/wave/virtual_frames.h"
#include "support/fake_audio.h"
#include "support/fakes.h"
#include "support/signal_analysis.h"
#include "wire/wideband_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace plx {
namespace {

struct Agreement : CallExtensions {
    std::uint32_t capabilities = PLX_CAP_WIDEBAND;
    bool agreed(std::uint32_t c) const override { return (capabilities & c) == c; }
    UpgradePhase phase() const override { return UpgradePhase::Agreed; }
};

// Binds the library's wideband exports, as the program does from the shared library.
void bindWideband(AudioBinding& binding) {
    AudioFunctions& f = test::fake_audio::functionsOf(binding);
#define PLX_BIND_REAL(ret, name, args) f.name = &::name;
    PLX_AUDIO_WIDEBAND_FUNCTIONS(PLX_BIND_REAL)
#undef PLX_BIND_REAL
}

// A fit that keeps the length only; the pitch-keeping step is the time-stretch module's.
std::vector<std::int16_t> lengthOnly(std::span<const std::int16_t> block, int wanted, int) {
    const std::size_t n = block.size() + static_cast<std::size_t>(wanted);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = block[i * block.size() / n];
    return out;
}

class WidebandPath : public ::testing::Test {
protected:
    void SetUp() override {
        audio::wideband::testing::useDevice(&device);
        bindWideband(library);
    }
    void TearDown() override {
        sending.stopCapture();
        library->PLXCloseAudioOut16();
        audio::wideband::testing::useDevice(nullptr);
    }

    // Records `frames` frames of a tone; each goes out at once and arrives 30 ms later.
    // The device plays in real time; the rig pulls as the tick would, every 10 ms.
    std::vector<std::int16_t> talk(int frames, double hz, int silentFramesAfter = 20, bool noisy = false) {
        std::vector<std::int16_t> heard;
        std::vector<std::pair<std::int64_t, std::string>> inFlight;
        for (int ms = 0; ms < (frames + silentFramesAfter) * 20; ms += 10) {
            nowMs += 10;
            if (ms % 20 == 0 && ms / 20 < frames) {
                std::vector<std::int16_t> f(kWidebandFrameSamples);
                for (int i = 0; i < kWidebandFrameSamples; ++i)
                    f[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                        10000 * std::sin(2 * M_PI * hz * (toneAt_++) / kWidebandRate) +
                        (noisy ? static_cast<int>(noise_() % 8000) - 4000 : 0));
                device.record(f);
                sending.captureStep();
            }
            for (; sent_ < sender.sent.size(); ++sent_) inFlight.emplace_back(nowMs + 30, sender.sent[sent_]);
            while (!inFlight.empty() && inFlight.front().first <= nowMs) {
                const std::string& m = inFlight.front().second;
                receiving.receive(std::string_view(m).substr(8, m.size() - 11));
                inFlight.erase(inFlight.begin());
            }
            receiving.playbackStep();
            if (receiving.playing()) ++playingTicks;
            const auto played = device.drain(160);
            heard.insert(heard.end(), played.begin(), played.end());
        }
        return heard;
    }

    wave::VirtualFrames device;
    AudioBinding library;
    test::RecordingSender sender;
    Agreement call;
    AudioStreamState audioA, audioB;
    std::int16_t dataConnState = kDataOpen;
    Settings settings;
    std::int64_t nowMs = 1000;
    WidebandStream sending{audioA, library, sender, call, dataConnState, settings, &lengthOnly, [this] { return nowMs; }};
    test::RecordingSender unused;
    WidebandStream receiving{audioB, library, unused, call, dataConnState, settings, &lengthOnly, [this] { return nowMs; }};
    int playingTicks = 0;

private:
    std::int64_t toneAt_ = 0;
    std::minstd_rand noise_{3};
    std::size_t sent_ = 0;
};

TEST_F(WidebandPath, ToneArrivesAtItsPitchInOneOpuMessagePerFrame) {
    std::vector<bool> lamp;
    sending.setMicLamp([&](bool on) { lamp.push_back(on); });
    ASSERT_TRUE(sending.active());
    ASSERT_TRUE(sending.startCapture());
    EXPECT_EQ(audioA.captureState, kCaptureOpen);
    const std::vector<std::int16_t> heard = talk(100, 440);
    sending.stopCapture();
    EXPECT_EQ(audioA.captureState, kCaptureClosed);
    EXPECT_EQ(lamp, (std::vector<bool>{true, false}));

    ASSERT_EQ(sender.sent.size(), 100u);
    for (std::size_t k = 0; k < sender.sent.size(); ++k) {
        const std::string& m = sender.sent[k];
        ASSERT_EQ(m.substr(0, 3), "OPU");
        const auto f = wire::parseWidebandFrame(std::string_view(m).substr(8, m.size() - 11));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sequence, k);
        EXPECT_EQ(f->timestamp, k * kWidebandFrameSamples);
    }
    const std::vector<std::int16_t> tone = test::loudPart(heard);
    ASSERT_GT(tone.size(), 90u * kWidebandFrameSamples);
    EXPECT_NEAR(test::estimateFrequency(tone, kWidebandRate), 440, 5);
    EXPECT_EQ(receiving.jitterBuffer().counters().late, 0);
    EXPECT_FALSE(receiving.playing()) << "the speaker closes once the talker is silent";
    EXPECT_GT(playingTicks, 100);
}

TEST_F(WidebandPath, VolumesScaleBothEnds) {
    struct Case {
        std::int16_t mic, speaker;
        bool silent;
    };
    for (const Case c : {Case{kVolumeLow, kVolumeMiddle, true}, Case{kVolumeMiddle, kVolumeLow, true},
                         Case{kVolumeMiddle, kVolumeMiddle, false}}) {
        settings.MicVolume = c.mic;
        settings.SpeakerVolume = c.speaker;
        ASSERT_TRUE(sending.startCapture());
        const std::vector<std::int16_t> heard = talk(30, 1000);
        sending.stopCapture();
        int loudest = 0;
        for (std::int16_t s : heard) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        if (c.silent)
            EXPECT_LT(loudest, 50) << c.mic << "/" << c.speaker;
        else
            EXPECT_GT(loudest, 5000);
    }
}

TEST_F(WidebandPath, RadioQualitySpendsMoreBitsThanPhone) {
    auto bytesFor = [&](std::int16_t quality) {
        audioA.quality = quality;
        sender.sent.clear();
        EXPECT_TRUE(sending.startCapture());
        talk(50, 700, 0, true);  // noise in it: a pure tone needs few bits at any rate
        sending.stopCapture();
        std::size_t total = 0;
        for (const std::string& m : sender.sent) total += m.size();
        return total;
    };
    const std::size_t phone = bytesFor(0), radio = bytesFor(1);
    EXPECT_GT(radio, phone * 3 / 2);
}

TEST_F(WidebandPath, WithoutTheAgreementOrTheLibraryFunctionsItStaysOff) {
    call.capabilities = PLX_CAP_PRIVATE;
    EXPECT_FALSE(sending.active());
    EXPECT_FALSE(sending.startCapture()) << "the caller opens the GSM microphone instead";
    EXPECT_EQ(audioA.captureState, kCaptureClosed);
    EXPECT_FALSE(device.captureOpen());

    call.capabilities = PLX_CAP_WIDEBAND;
    AudioBinding sixteenOnly;  // stand-ins for the wideband functions
    WidebandStream plain{audioA, sixteenOnly, sender, call, dataConnState, settings, &lengthOnly, [this] { return nowMs; }};
    EXPECT_FALSE(plain.active());
    EXPECT_FALSE(plain.startCapture());
}

TEST_F(WidebandPath, ACallThatDoesNotSpeakWidebandGetsNoFrame) {
    ASSERT_TRUE(sending.startCapture());
    call.capabilities = PLX_CAP_PRIVATE;  // talk latched into the next call, a plain one
    talk(10, 440, 0);
    EXPECT_TRUE(sender.sent.empty()) << "no OPU message to a peer that did not agree it";
    EXPECT_FALSE(sending.active()) << "the shell gives the microphone to GSM";
}

TEST_F(WidebandPath, AMicrophoneFasterThanRealTimeIsSentAtThePaceOfTheClock) {
    ASSERT_TRUE(sending.startCapture());
    for (int tick = 0; tick < 50; ++tick) {  // half a second of ticks, ten frames recorded each
        nowMs += 10;
        for (int i = 0; i < 10; ++i) device.record(std::vector<std::int16_t>(kWidebandFrameSamples, 1000));
        sending.captureStep();
    }
    EXPECT_GE(sender.sent.size(), 25u);
    EXPECT_LE(sender.sent.size(), 25u + WidebandStream::kFramesAheadOfClock);
}

TEST_F(WidebandPath, MalformedPayloadsAreDroppedUnplayed) {
    for (const std::string& p : {std::string(), std::string(6, '\0'), std::string(6, '\0') + "\xFF",
                                 std::string(3000, 'x')})
        receiving.receive(p);
    nowMs += 500;
    receiving.playbackStep();
    EXPECT_FALSE(receiving.playing());
    EXPECT_FALSE(device.playbackOpen());
}

TEST_F(WidebandPath, UntakenFramesAreDroppedAndTheNumbersRunOn) {
    ASSERT_TRUE(sending.startCapture());
    sender.refuse = true;
    talk(5, 440, 0);
    sender.refuse = false;
    talk(5, 440, 0);
    ASSERT_EQ(sender.sent.size(), 5u);
    const auto first = wire::parseWidebandFrame(std::string_view(sender.sent[0]).substr(8, sender.sent[0].size() - 11));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 5) << "the refused frames kept their numbers";
}

TEST_F(WidebandPath, TimestampsRunOnAcrossAPauseInTalk) {
    ASSERT_TRUE(sending.startCapture());
    talk(10, 440, 0);
    sending.stopCapture();
    nowMs += 1000;  // a second without talk
    ASSERT_TRUE(sending.startCapture());
    talk(1, 440, 0);
    const std::string& m = sender.sent.back();
    const auto f = wire::parseWidebandFrame(std::string_view(m).substr(8, m.size() - 11));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sequence, 10);
    // 1.19 s after the first frame: 59 frames and a half.
    EXPECT_EQ(f->timestamp, static_cast<std::uint32_t>(59 * kWidebandFrameSamples));
}

// The library's clean-up as the stream sees it: the flags it is given, and a scripted voice
// detector (speech once its answers run out).
std::vector<std::int32_t> processing16;
std::deque<std::int32_t> voices16;
std::int32_t setProcessing16(std::int32_t flags) {
    processing16.push_back(flags);
    return 0;
}
std::int32_t voice16() {
    if (voices16.empty()) return 1;
    const std::int32_t v = voices16.front();
    voices16.pop_front();
    return v;
}

class HandsFreeWideband : public WidebandPath {
protected:
    void SetUp() override {
        WidebandPath::SetUp();
        AudioFunctions& f = test::fake_audio::functionsOf(library);
        f.PLXSetAudioProcessing16 = &setProcessing16;
        f.PLXAudioIn16Voice = &voice16;
        processing16.clear();
        voices16.clear();
        settings.HandsFree = true;
        dataConnState = kDataNone;
        sending.followHandsFree();
        dataConnState = kDataOpen;  // the call's data connection opens
        sending.setMicLamp([this](bool on) { lamp.push_back(on); });
    }
    std::uint32_t timestampOf(const std::string& m) {
        const auto f = wire::parseWidebandFrame(std::string_view(m).substr(8, m.size() - 11));
        return f ? f->timestamp : ~0u;
    }
    std::vector<bool> lamp;
};

TEST_F(HandsFreeWideband, OpensWithTheCallSendsSpeechOnlyMutesAndClosesAtTearDown) {
    ASSERT_TRUE(sending.followHandsFree());
    EXPECT_TRUE(device.captureOpen());
    EXPECT_EQ(audioA.captureState, kCaptureOpen);
    EXPECT_EQ(processing16, (std::vector<std::int32_t>{PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS |
                                                       PLX_AUDIO_GAIN_CONTROL | PLX_AUDIO_VOICE_DETECT}));
    voices16 = {1, 1, 0, 0, 0, 0, 1};
    talk(7, 440, 0);
    ASSERT_EQ(sender.sent.size(), 3u) << "the four frames without speech stay home";
    EXPECT_EQ(timestampOf(sender.sent[2]) - timestampOf(sender.sent[1]), 5u * kWidebandFrameSamples)
        << "the timestamps ran on across the silence";
    sending.talkDown();
    talk(3, 440, 0);
    EXPECT_EQ(sender.sent.size(), 3u) << "muted";
    EXPECT_TRUE(sending.muted());
    sending.talkUp();
    talk(2, 440, 0);
    EXPECT_EQ(sender.sent.size(), 5u);
    EXPECT_TRUE(sending.followHandsFree()) << "still open, once";
    dataConnState = kDataNone;
    EXPECT_FALSE(sending.followHandsFree());
    EXPECT_FALSE(device.captureOpen());
    EXPECT_EQ(audioA.captureState, kCaptureClosed);
    EXPECT_EQ(lamp, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HandsFreeWideband, ACallWithoutWidebandLeavesTheMicrophoneToGsm) {
    call.capabilities = PLX_CAP_PRIVATE;
    EXPECT_FALSE(sending.followHandsFree());
    EXPECT_FALSE(device.captureOpen());
    EXPECT_TRUE(processing16.empty());
    // Agreed later in the call: the wideband microphone takes over then.
    call.capabilities = PLX_CAP_WIDEBAND;
    EXPECT_TRUE(sending.followHandsFree());
    EXPECT_TRUE(device.captureOpen());
}

TEST_F(HandsFreeWideband, TheSettingCountsAsTheCallOpens) {
    dataConnState = kDataNone;
    sending.followHandsFree();
    settings.HandsFree = false;
    dataConnState = kDataOpen;
    EXPECT_FALSE(sending.followHandsFree());
    settings.HandsFree = true;  // turned on mid-call: from the next call on
    EXPECT_FALSE(sending.followHandsFree());
    EXPECT_FALSE(device.captureOpen());
}

// Push to talk: the frames go through untouched unless the user asked for the clean-up,
// and then only noise suppression and gain; a hands-free call before leaves no trace.
TEST_F(HandsFreeWideband, PushToTalkProcessesOnlyWhenAsked) {
    settings.HandsFree = false;
    dataConnState = kDataNone;
    sending.followHandsFree();
    dataConnState = kDataOpen;
    ASSERT_TRUE(sending.startCapture());
    sending.stopCapture();
    EXPECT_TRUE(processing16.empty()) << "never told: the library stays as loaded";
    settings.CleanPushToTalk = true;
    ASSERT_TRUE(sending.startCapture());
    sending.stopCapture();
    settings.CleanPushToTalk = false;
    ASSERT_TRUE(sending.startCapture());
    voices16 = {0, 0, 0};
    talk(3, 440, 0);
    EXPECT_EQ(sender.sent.size(), 3u) << "push to talk sends every frame";
    sending.talkDown();  // not a hands-free call: no mute
    EXPECT_FALSE(sending.muted());
    EXPECT_EQ(processing16, (std::vector<std::int32_t>{PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL, 0}));
}

}  // namespace
}  // namespace plx
