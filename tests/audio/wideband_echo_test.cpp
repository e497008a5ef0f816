// The wideband exports' clean-up on the virtual frame device in a synthetic room: what the
// device plays comes back into its microphone later and softer, and the frames the
// program takes are cancelled against that playback; with processing off they are the
// recorded ones, sample for sample.
#include "audio/plx_audio_processing.h"
#include "audio/plx_audio_wideband.h"
#include "audio/wideband.h"
#include "babble.h"
#include "platform/wave/virtual_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace plx::test {
namespace {

constexpr int kRate = 16000;
constexpr int kFrame = PLX_AUDIO_WIDEBAND_SAMPLES;
constexpr std::int64_t kNsPerSample = 1000000000 / kRate;

struct Room {
    double delayMs;  // from the speaker's sound to the microphone, beyond the device's latency
    double gainDb;
};

struct Heard {
    std::vector<std::int16_t> recorded;  // what the microphone heard
    std::vector<std::int16_t> taken;     // what the program got
    std::vector<int> voice;              // PLXAudioIn16Voice after each frame
};

class WidebandEcho : public ::testing::Test {
protected:
    wave::VirtualFrames device;
    void SetUp() override { audio::wideband::testing::useDevice(&device); }
    void TearDown() override {
        PLXCloseAudioIn16();
        PLXCloseAudioOut16();
        PLXSetAudioProcessing16(0);
        audio::wideband::testing::useDevice(nullptr);
    }

    // The far talker's sound is queued and played a frame at a time, each frame heard when
    // the device says; the microphone records the room's echo of it (plus `near`), each
    // frame stamped with its last sample's time, and the program takes it at once.
    Heard run(const std::vector<double>& far, const Room& room, const std::vector<double>* near = nullptr) {
        const std::int64_t origin = 7 * std::int64_t{kRate};  // sample positions on the steady clock
        const int delay = static_cast<int>(room.delayMs * kRate / 1000);
        const double gain = std::pow(10, room.gainDb / 20);
        EXPECT_EQ(PLXInitAudioOut16(), 0);
        EXPECT_EQ(PLXInitAudioIn16(), 0);
        std::vector<std::int16_t> played;
        Heard h;
        std::vector<std::int16_t> out(kFrame);
        for (std::size_t at = 0; at + kFrame <= far.size(); at += kFrame) {
            std::vector<std::int16_t> frame(kFrame);
            for (int i = 0; i < kFrame; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(far[at + i]);
            PLXSetAudioOut16(frame.data(), kFrame);
            const std::vector<std::int16_t> sound =
                device.drain(kFrame, (origin + static_cast<std::int64_t>(at)) * kNsPerSample);
            played.insert(played.end(), sound.begin(), sound.end());
            played.resize(at + kFrame, 0);
            std::vector<std::int16_t> mic(kFrame);
            for (int i = 0; i < kFrame; ++i) {
                const std::size_t p = at + static_cast<std::size_t>(i);
                double v = p >= static_cast<std::size_t>(delay) ? played[p - static_cast<std::size_t>(delay)] * gain : 0;
                if (near) v += (*near)[p];
                mic[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
            EXPECT_TRUE(device.record(mic, (origin + static_cast<std::int64_t>(at + kFrame)) * kNsPerSample));
            EXPECT_EQ(PLXGetAudioIn16(out.data()), kFrame);
            h.recorded.insert(h.recorded.end(), mic.begin(), mic.end());
            h.taken.insert(h.taken.end(), out.begin(), out.end());
            h.voice.push_back(PLXAudioIn16Voice());
        }
        return h;
    }
};

double energy(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    double e = 1e-9;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) e += static_cast<double>(s[i]) * s[i];
    return e;
}

double downDb(const Heard& h, std::size_t from, std::size_t to) {
    return 10 * std::log10(energy(h.recorded, from, to) / energy(h.taken, from, to));
}

TEST_F(WidebandEcho, OffTheFramesAreTheRecordedOnesAndAllCountAsSpeech) {
    const Heard h = run(babble(2, 1, kRate), Room{60, -6});
    EXPECT_EQ(h.taken, h.recorded);
    EXPECT_TRUE(std::all_of(h.voice.begin(), h.voice.end(), [](int v) { return v == 1; }));
}

class WidebandRooms : public WidebandEcho, public ::testing::WithParamInterface<Room> {};

TEST_P(WidebandRooms, TheEchoOfItsOwnPlaybackIsFifteenDecibelsDownAfterTwoSeconds) {
    ASSERT_EQ(PLXSetAudioProcessing16(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL |
                                      PLX_AUDIO_VOICE_DETECT),
              0);
    const Heard h = run(babble(6, 2, kRate), GetParam());
    const double down = downDb(h, 2 * kRate, h.taken.size());
    std::printf("wideband echo of %.0f ms at %.0f dB: %.1f dB down\n", GetParam().delayMs, GetParam().gainDb, down);
    EXPECT_GE(down, 15.0);
}

INSTANTIATE_TEST_SUITE_P(Rooms, WidebandRooms, ::testing::Values(Room{60, -6}, Room{150, 0}));

// Noise suppression and gain alone, as push to talk with the clean-up: the echo is not
// what they take away, and a near talker is still heard as speech.
TEST_F(WidebandEcho, WithoutTheCancellerTheEchoStays) {
    ASSERT_EQ(PLXSetAudioProcessing16(PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL), 0);
    const Heard h = run(babble(4, 3, kRate), Room{60, -6});
    EXPECT_LT(downDb(h, 2 * kRate, h.taken.size()), 6.0);
    EXPECT_NE(h.taken, h.recorded) << "processed all the same";
}

// The far talker alone: once the canceller has the room, its echo is not speech (nothing
// would go out of a silent hands-free call); the near talker then is.
TEST_F(WidebandEcho, EchoAloneIsNotSpeechAndANearTalkerIs) {
    ASSERT_EQ(PLXSetAudioProcessing16(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL |
                                      PLX_AUDIO_VOICE_DETECT),
              0);
    std::vector<double> far = babble(8, 4, kRate);
    std::vector<double> near(far.size(), 0);
    const std::vector<double> talk = babble(2, 5, kRate);
    std::copy(talk.begin(), talk.end(), near.begin() + 6 * kRate);
    std::fill(far.begin() + 6 * kRate, far.end(), 0);
    const Heard h = run(far, Room{60, -6}, &near);
    const auto framesAt = [](double s) { return static_cast<std::size_t>(s * kRate / kFrame); };
    int echoVoiced = 0, nearVoiced = 0;
    for (std::size_t f = framesAt(3); f < framesAt(6); ++f) echoVoiced += h.voice[f];
    for (std::size_t f = framesAt(6.3); f < framesAt(8); ++f) nearVoiced += h.voice[f];
    const auto echoFrames = static_cast<int>(framesAt(6) - framesAt(3));
    const auto nearFrames = static_cast<int>(framesAt(8) - framesAt(6.3));
    std::printf("voice in %d of %d echo frames, %d of %d near frames\n", echoVoiced, echoFrames, nearVoiced, nearFrames);
    EXPECT_LE(echoVoiced, echoFrames / 10);
    EXPECT_GE(nearVoiced, nearFrames / 2);
}

}  // namespace
}  // namespace plx::test
