// The audio library on a real, clock-paced sound server: a private PulseAudio daemon
// reached through PortAudio, ALSA's default device and the pulse plugin, as on a desktop.
// The microphone is a tone played into the "mic" sink; the speaker is the "spk" sink,
// recorded from its monitor.
#include "audio/context.h"
#include "audio/plx_audio_api.h"
#include "audio/test_hooks.h"
#include "platform/wave/portaudio_wave.h"
#include "pulse_suite.h"
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

namespace plx::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr int kBlock = PLX_AUDIO_BLOCK_BYTES;
// A block that ended inside a capture period would wait for the rest of that period.
static_assert(kBlock % wave::PortAudioWave::kCaptureFrames == 0, "a block is a whole number of capture periods");

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

wave::PortAudioWave& systemDevice() {
    auto* device = dynamic_cast<wave::PortAudioWave*>(&audio::context().device());
    EXPECT_NE(device, nullptr);
    return *device;
}

class PulseAudio : public PulseSuite<> {};

// Records for about four seconds while the caller's thread is busy for 100 ms once a
// second. The server paces the sound: what comes out matches the time that passed, all of
// it the fed tone, and the device lost nothing on the way.
TEST_F(PulseAudio, CaptureIsPacedAndACallerStallingEverySecondLosesNothing) {
    const std::string wav = server->clientHome() + "/tone.wav";
    ASSERT_TRUE(writeWav(wav, makeTone(kRate, 10, 440, 16000), kRate));
    ChildProcess feed = server->feedMicrophone(wav);
    ASSERT_GT(feed.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tone is flowing

    std::int32_t handle = 0;
    ASSERT_EQ(PLXInitAudioIn(0, 0, &handle, 0), 0);
    const auto opened = Clock::now();
    std::vector<std::uint8_t> captured;
    std::vector<std::uint8_t> block(kBlock);
    auto nextStall = opened + std::chrono::milliseconds(500);
    while (Clock::now() - opened < std::chrono::milliseconds(4000)) {
        if (Clock::now() >= nextStall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the window thread is busy
            nextStall += std::chrono::seconds(1);
        }
        while (PLXStatusAudioIn(0) > 0) {
            const int n = PLXGetAudioIn(block.data());
            captured.insert(captured.end(), block.begin(), block.begin() + n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double elapsed = seconds(Clock::now() - opened);
    EXPECT_EQ(PLXCloseAudioIn(handle), 0);
    while (PLXStatusAudioIn(0) > 0) {
        const int n = PLXGetAudioIn(block.data());
        captured.insert(captured.end(), block.begin(), block.begin() + n);
    }
    feed.stop(SIGTERM);

    // Paced: not the megabytes an unpaced device yields; complete: no more than the
    // start-up of the stream and one block short of the time that passed.
    const double got = static_cast<double>(captured.size()) / kRate;
    EXPECT_LE(got, elapsed + 0.1) << "more sound than time: the device is not paced";
    EXPECT_GE(got, elapsed - 0.5) << "sound went missing";
    EXPECT_EQ(systemDevice().captureLost(), 0u);
    const auto sound = fromUnsigned8(captured.data(), captured.size());
    ASSERT_GE(sound.size(), 2u * kBlock);
    // Every whole block after the first (which may hold the stream's start) is the tone.
    for (std::size_t at = kBlock; at + kBlock <= sound.size(); at += kBlock) {
        const std::vector<std::int16_t> part(sound.begin() + static_cast<long>(at),
                                             sound.begin() + static_cast<long>(at + kBlock));
        EXPECT_NEAR(estimateFrequency(part, kRate), 440, 15) << "block at " << at / kBlock;
    }
    EXPECT_TRUE(findGaps(sound, kRate, 0.01).empty());
}

// A microphone whose source stops sending (suspended by the server) neither hangs the close
// nor keeps it from handing back what was recorded before.
TEST_F(PulseAudio, CaptureFromASourceThatStoppedSendingStillCloses) {
    const std::string wav = server->clientHome() + "/tone2.wav";
    ASSERT_TRUE(writeWav(wav, makeTone(kRate, 10, 440, 16000), kRate));
    ChildProcess feed = server->feedMicrophone(wav);
    ASSERT_GT(feed.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::int32_t handle = 0;
    ASSERT_EQ(PLXInitAudioIn(0, 0, &handle, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // about five blocks
    ASSERT_EQ(server->pactl({"suspend-sink", "mic", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto closed = std::async(std::launch::async, [&] { return PLXCloseAudioIn(handle); });
    const bool returned = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_EQ(server->pactl({"suspend-sink", "mic", "0"}), 0);
    ASSERT_TRUE(returned) << "the close hangs on a source that sends nothing";
    EXPECT_EQ(closed.get(), 0);
    int blocks = 0;
    std::vector<std::uint8_t> block(kBlock);
    while (PLXStatusAudioIn(0) > 0) blocks += PLXGetAudioIn(block.data()) > 0;
    EXPECT_GE(blocks, 2) << "the sound from before the source stopped was lost";
    feed.stop(SIGTERM);
}

// Two seconds of a tone handed in as ten blocks play in real time, reach the speaker at
// their pitch and without a gap, and the device closes itself when they have played.
TEST_F(PulseAudio, PlaybackReachesTheSpeakerInRealTimeAtTheRightPitch) {
    const std::string wav = server->clientHome() + "/speaker.wav";
    ChildProcess recorder = server->recordSpeaker(wav);
    ASSERT_GT(recorder.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto tone = makeTone(kRate, 2.0, 600, 90);
    std::vector<std::uint8_t> bytes(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i) bytes[i] = static_cast<std::uint8_t>(128 + tone[i]);
    std::int32_t handle = 0;
    ASSERT_EQ(PLXInitAudioOut(0, 0, &handle), 0);
    const std::uint64_t underflowsBefore = systemDevice().outputUnderflows();
    const auto started = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) ASSERT_EQ(PLXSetAudioOut(0, bytes.data() + at, kBlock), 0);
    while (PLXStatusAudioOut(0) == 1 && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double played = seconds(Clock::now() - started);
    ASSERT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop(SIGINT);

    EXPECT_GE(played, 1.8) << "the device reported two seconds played too early";
    EXPECT_EQ(systemDevice().outputUnderflows(), underflowsBefore);
    std::vector<std::int16_t> heard;
    int rate = 0;
    ASSERT_TRUE(readWav(wav, heard, rate));
    ASSERT_EQ(rate, kRate);
    const auto sound = loudPart(heard, 3000);
    EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, 2.0, 0.1);
    EXPECT_NEAR(estimateFrequency(sound, kRate), 600, 15);
    EXPECT_TRUE(findGaps(sound, kRate, 0.005, 1000).empty()) << "an underrun left a gap";
}

// Talk spurts as a call plays them: the device opens, takes a few blocks and a short last
// one, drains and closes itself; then the next. Every sample handed in reaches the
// speaker, the last ones of each spurt too.
TEST_F(PulseAudio, EverySampleOfEachSpurtIsPlayed) {
    const std::string wav = server->clientHome() + "/spurts.wav";
    ChildProcess recorder = server->recordSpeaker(wav);
    ASSERT_GT(recorder.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    constexpr int kSpurts = 8;
    constexpr std::size_t kLast = 320;  // a 40 ms last block, as a spurt's end often is
    const std::size_t sent = 3 * kBlock + kLast;
    const auto tone = makeTone(kRate, static_cast<double>(sent) / kRate, 1000, 100);
    std::vector<std::uint8_t> bytes(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i) bytes[i] = static_cast<std::uint8_t>(128 + tone[i]);
    for (int spurt = 0; spurt < kSpurts; ++spurt) {
        std::int32_t handle = 0;
        ASSERT_EQ(PLXInitAudioOut(0, 0, &handle), 0);
        const auto started = Clock::now();
        // The first two blocks at once, the rest while the one before plays, each at a
        // different point of the device's 20 ms period.
        for (std::size_t at = 0, k = 0; at < bytes.size(); at += kBlock, ++k) {
            if (k >= 2) std::this_thread::sleep_until(started + std::chrono::milliseconds(200 * (k - 1) + 7 * spurt));
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, bytes.size() - at));
            ASSERT_EQ(PLXSetAudioOut(handle, bytes.data() + at, n), 0);
        }
        while (PLXStatusAudioOut(handle) == 1 && Clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(PLXStatusAudioOut(handle), 0);
        ASSERT_TRUE(audio::testing::waitWorkerIdle());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    recorder.stop(SIGINT);

    std::vector<std::int16_t> heard;
    int rate = 0;
    ASSERT_TRUE(readWav(wav, heard, rate));
    ASSERT_EQ(rate, kRate);
    // The spurts: loud stretches apart by more than 0.1 s of silence.
    constexpr int kLevel = 3000;
    std::vector<std::size_t> lengths;
    std::size_t first = 0, last = 0, quiet = 0;
    bool in = false;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (std::abs(int{heard[i]}) > kLevel) {
            if (!in) first = i, in = true;
            last = i;
            quiet = 0;
        } else if (in && ++quiet > kRate / 10) {
            lengths.push_back(last + 1 - first);
            in = false;
        }
    }
    if (in) lengths.push_back(last + 1 - first);
    ASSERT_EQ(lengths.size(), static_cast<std::size_t>(kSpurts));
    for (std::size_t k = 0; k < lengths.size(); ++k)
        EXPECT_NEAR(static_cast<double>(lengths[k]), static_cast<double>(sent), 8) << "spurt " << k;
}

}  // namespace
}  // namespace plx::test
