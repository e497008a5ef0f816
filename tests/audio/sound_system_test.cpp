// The sound system is opened only when sound is first needed, and opening it prints
// nothing. Uses the machine's own ALSA configuration (no sound card here), whose device
// scan is what used to fill the terminal.
#include "platform/sound.h"
#include "platform/wave/sound_system.h"
#include "platform/wave/wave.h"

#include <gtest/gtest.h>

#include <portaudio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace plx::test {
namespace {

bool soundSystemOpen() { return Pa_GetDeviceCount() != paNotInitialized; }

// What the process writes to standard error while `action` runs.
template <typename Action>
std::string stderrOf(Action action) {
    char path[] = "/tmp/plx-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

TEST(SoundSystem, OpensOnFirstUseOfSoundOnlyAndSilently) {
    ::unsetenv("ALSA_CONFIG_PATH");
    ASSERT_FALSE(soundSystemOpen());

    // Made but unused, or asked to play a file that is not there: nothing opened.
    auto player = makeSoundPlayer();
    player->playAsync("no-such-sound.wav");
    auto device = wave::makeSystemBackend();
    EXPECT_FALSE(soundSystemOpen());

    // The first device call opens it.
    const std::string printed = stderrOf([&] { device->outDeviceCount(); });
    EXPECT_TRUE(soundSystemOpen());
    if (wave::jackServerRunning()) GTEST_SKIP() << "a JACK server runs here: its probe may speak";
    EXPECT_EQ(printed, "") << "opening the sound system printed this";
}

}  // namespace
}  // namespace plx::test
