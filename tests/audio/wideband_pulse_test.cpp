// The library's wideband capture and playback on a private PulseAudio server (PortAudio,
// ALSA's default device, the pulse plugin): a tone above 4 kHz is recorded and played at
// 16000 samples/s at its pitch, in real time.
#include "audio/plx_audio_wideband.h"
#include "pulse_suite.h"
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace plx::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 16000;

class WidebandPulse : public PulseSuite<kRate> {};

TEST_F(WidebandPulse, CapturesFramesOfAToneAtItsPitchInRealTime) {
    const std::string wav = server->clientHome() + "/tone16.wav";
    ASSERT_TRUE(writeWav(wav, makeTone(kRate, 6, 5000, 12000), kRate));
    ChildProcess feed = server->feedMicrophone(wav);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(PLXInitAudioIn16(), 0);
    const auto opened = Clock::now();
    std::vector<std::int16_t> captured, frame(PLX_AUDIO_WIDEBAND_SAMPLES);
    while (Clock::now() - opened < std::chrono::seconds(3)) {
        while (PLXStatusAudioIn16() > 0) {
            ASSERT_EQ(PLXGetAudioIn16(frame.data()), PLX_AUDIO_WIDEBAND_SAMPLES);
            captured.insert(captured.end(), frame.begin(), frame.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(PLXCloseAudioIn16(), 0);
    const double seconds = static_cast<double>(captured.size()) / kRate;
    EXPECT_NEAR(seconds, 3.0, 0.2) << "paced by the server";
    const std::vector<std::int16_t> loud = loudPart(captured);
    ASSERT_GT(loud.size(), static_cast<std::size_t>(kRate)) << "the tone was heard";
    EXPECT_NEAR(estimateFrequency(loud, kRate), 5000, 15);
}

TEST_F(WidebandPulse, PlaysQueuedFramesAtTheirPitch) {
    const std::string heard = server->clientHome() + "/heard16.wav";
    ChildProcess recorder = server->recordSpeaker(heard, kRate);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(PLXInitAudioOut16(), 0);
    const std::vector<std::int16_t> tone = makeTone(kRate, 2, 6000, 12000);
    std::size_t at = 0;
    const auto start = Clock::now();
    while (at < tone.size() && Clock::now() - start < std::chrono::seconds(6)) {
        if (PLXStatusAudioOut16() < 2 * PLX_AUDIO_WIDEBAND_SAMPLES) {
            const int n = std::min<int>(PLX_AUDIO_WIDEBAND_SAMPLES, static_cast<int>(tone.size() - at));
            at += static_cast<std::size_t>(PLXSetAudioOut16(tone.data() + at, n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (PLXStatusAudioOut16() > 0 && Clock::now() - start < std::chrono::seconds(8))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(PLXCloseAudioOut16(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop(SIGINT);
    std::vector<std::int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(readWav(heard, samples, rate));
    const std::vector<std::int16_t> loud = loudPart(samples);
    EXPECT_NEAR(static_cast<double>(loud.size()) / rate, 2.0, 0.15) << "played at its pace";
    EXPECT_NEAR(estimateFrequency(loud, rate), 6000, 15);
    EXPECT_TRUE(findGaps(loud, rate, 0.01).empty()) << "no underrun";
}

}  // namespace
}  // namespace plx::test
