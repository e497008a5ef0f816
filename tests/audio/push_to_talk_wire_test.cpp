// What push to talk puts on the wire, through the program's audio stream and the audio
// library itself (on a virtual device): without the clean-up, every message carries the
// GSM coding of the block exactly as the device recorded it, as before there was any
// processing; with it, the coding of a cleaned-up block.
#include "virtual_fixture.h"

#include "audio/plx_audio_processing.h"
#include "core/audio_binding.h"
#include "media/audio_stream.h"
#include "support/fake_audio.h"
#include "support/fakes.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plx::test {
namespace {

// The library's own exports, bound as the program binds them by name.
void bindLibrary(AudioBinding& binding) {
    AudioFunctions& f = fake_audio::functionsOf(binding);
#define PLX_BIND_EXPORT(ret, name, args) f.name = &::name;
    PLX_AUDIO_FUNCTIONS(PLX_BIND_EXPORT)
    PLX_AUDIO_OPTIONAL_FUNCTIONS(PLX_BIND_EXPORT)
#undef PLX_BIND_EXPORT
}

// Two 200 ms blocks of a voiced sound over hiss: something noise suppression would change.
std::vector<std::uint8_t> voiceOverHiss(int block) {
    std::vector<std::uint8_t> b(1600);
    unsigned noise = 12345u + static_cast<unsigned>(block);
    for (std::size_t i = 0; i < b.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = static_cast<double>(i + 1600 * static_cast<std::size_t>(block)) / 8000;
        const double v = 50 * std::sin(2 * M_PI * 180 * t) + 20 * std::sin(2 * M_PI * 540 * t) +
                         static_cast<double>((noise >> 16) % 21) - 10;
        b[i] = static_cast<std::uint8_t>(128 + std::lround(v));
    }
    return b;
}

class PushToTalkWire : public VirtualAudio {
protected:
    // The messages one talk-button press of two blocks sends.
    std::vector<std::string> talk(const Settings& settings) {
        AudioBinding library;
        bindLibrary(library);
        AudioStreamState audio;
        RecordingSender sender;
        const std::int16_t dataConnState = kDataOpen;
        AudioStream stream(audio, library, sender, dataConnState, settings);
        EXPECT_EQ(PLXStartGSM(), 0);
        stream.talkDown();
        inHandle = audio.captureHandle;
        for (int block = 0; block < 2; ++block) {
            device.record(voiceOverHiss(block));
            stream.captureStep();
            stream.sendStep();
        }
        stream.talkUp();
        EXPECT_EQ(PLXSetAudioProcessing(0), 0);  // the library as it was loaded, for the next case
        PLXStopGSM();
        return sender.sent;
    }

    // The messages of the same blocks coded as recorded, by a fresh codec.
    static std::vector<std::string> asRecorded() {
        EXPECT_EQ(PLXStartGSM(), 0);
        std::vector<std::string> messages;
        for (int block = 0; block < 2; ++block) {
            std::vector<std::uint8_t> coded(400);
            const std::int32_t n = PLXCompressAudioGSM(voiceOverHiss(block).data(), 1600, 0, coded.data());
            messages.push_back(wire::dataMessage(
                wire::kAudio, std::string_view(reinterpret_cast<const char*>(coded.data()), static_cast<std::size_t>(n))));
        }
        PLXStopGSM();
        return messages;
    }
};

TEST_F(PushToTalkWire, WithoutTheCleanUpEveryMessageIsTheBlockAsRecorded) {
    Settings settings;  // push to talk, no clean-up: the defaults
    ASSERT_FALSE(settings.HandsFree);
    ASSERT_FALSE(settings.CleanPushToTalk);
    const std::vector<std::string> sent = talk(settings);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent, asRecorded());
}

TEST_F(PushToTalkWire, WithTheCleanUpTheBlocksAreProcessedBeforeCoding) {
    Settings settings;
    settings.CleanPushToTalk = true;
    const std::vector<std::string> sent = talk(settings);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent, asRecorded());
    EXPECT_EQ(sent[0].substr(0, 8), asRecorded()[0].substr(0, 8)) << "the same kind and length of message";
}

}  // namespace
}  // namespace plx::test
