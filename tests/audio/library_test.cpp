// The shared library as the program sees it: exactly the sixteen exports, the block event
// and the processing pair and the wideband functions, bound by name.
#include "alsa_config.h"
#include "audio/plx_audio_api.h"
#include "core/audio_binding.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <set>
#include <string>

namespace plx::test {
namespace {

const std::set<std::string> kExports = {
    "PLXStartGSM",      "PLXStopGSM",       "PLXCompressAudioGSM", "PLXUnCompressAudioGSM",
    "PLXInitAudioIn",   "PLXStartAudioIn",  "PLXStatusAudioIn",    "PLXGetAudioIn",
    "PLXCloseAudioIn",  "PLXResetAudioIn",  "PLXStopAudioIn",      "PLXInitAudioOut",
    "PLXStatusAudioOut", "PLXSetAudioOut",  "PLXStopAudioOut",     "PLXCloseAudioOut",
    "PLXAudioInEvent",  "PLXSetAudioProcessing", "PLXAudioInVoice", "PLXSetAudioProcessing16", "PLXAudioIn16Voice",
    "PLXInitAudioIn16", "PLXGetAudioIn16", "PLXStatusAudioIn16", "PLXAudioIn16Event", "PLXCloseAudioIn16",
    "PLXInitAudioOut16", "PLXSetAudioOut16", "PLXStatusAudioOut16", "PLXCloseAudioOut16"};

TEST(AudioLibrary, ExportsExactlyTheSixteenFunctionsTheBlockEventProcessingAndWideband) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", PLX_AUDIO_LIBRARY});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    std::set<std::string> names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (!parts.isEmpty()) names.insert(parts.last().toStdString());
    }
    EXPECT_EQ(names, kExports);
}

TEST(AudioLibrary, BindingLoadsEveryFunctionAndCallsThrough) {
    AudioBinding audio;
    int err = 0;
    std::string text;
    ASSERT_TRUE(audio.loadFile(PLX_AUDIO_LIBRARY, &err, &text)) << text;
    EXPECT_TRUE(audio.loaded());
    EXPECT_EQ(audio->PLXStatusAudioIn(0), 0);
    EXPECT_EQ(audio->PLXStatusAudioOut(0), 0);
    EXPECT_EQ(audio->PLXStartGSM(), 0);
    std::uint8_t in[1600];
    std::fill(std::begin(in), std::end(in), 128);
    std::uint8_t out[400];
    EXPECT_EQ(audio->PLXCompressAudioGSM(in, 1600, 1, out), 166);
    std::uint8_t back[1600];
    EXPECT_EQ(audio->PLXUnCompressAudioGSM(out, 166, back), 1600);
    EXPECT_EQ(audio->PLXStopGSM(), 0);
    const int fd = audio->PLXAudioInEvent();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "not inherited by programs the user starts";
    EXPECT_EQ(audio->PLXAudioInVoice(), 1) << "processing off: every block counts as speech";
    EXPECT_EQ(audio->PLXSetAudioProcessing(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_VOICE_DETECT), 0);
    EXPECT_EQ(audio->PLXSetAudioProcessing(0), 0);
    EXPECT_EQ(audio->PLXAudioIn16Voice(), 1) << "wideband processing off: every frame counts as speech";
    EXPECT_EQ(audio->PLXSetAudioProcessing16(PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_VOICE_DETECT), 0);
    EXPECT_EQ(audio->PLXSetAudioProcessing16(0), 0);
    EXPECT_TRUE(widebandAvailable(audio.fn()));
    const int frameFd = audio->PLXAudioIn16Event();
    EXPECT_GE(frameFd, 0);
    EXPECT_NE(frameFd, fd);
    EXPECT_EQ(audio->PLXStatusAudioOut16(), -1) << "closed";
}

// A library of the sixteen alone still loads; without its event the program polls.
TEST(AudioLibrary, LibraryWithoutTheBlockEventLoadsAndAnswersNoEvent) {
    AudioBinding audio;
    std::string text;
    ASSERT_TRUE(audio.loadFile(PLX_SIXTEEN_ONLY_AUDIO, nullptr, &text)) << text;
    EXPECT_EQ(audio->PLXStatusAudioIn(0), 3) << "bound to that library";
    EXPECT_EQ(audio->PLXAudioInEvent(), -1);
    EXPECT_EQ(audio->PLXSetAudioProcessing(PLX_AUDIO_NOISE_SUPPRESS), -1) << "no processing offered";
    EXPECT_EQ(audio->PLXAudioInVoice(), 1) << "every block is sent";
    EXPECT_EQ(audio->PLXSetAudioProcessing16(PLX_AUDIO_NOISE_SUPPRESS), -1);
    EXPECT_EQ(audio->PLXAudioIn16Voice(), 1);
    EXPECT_FALSE(widebandAvailable(audio.fn())) << "no wideband functions: GSM only";
    EXPECT_EQ(audio->PLXInitAudioIn16(), -10);
    EXPECT_EQ(audio->PLXInitAudioOut16(), -10);
    EXPECT_EQ(audio->PLXStatusAudioOut16(), -1);
    std::int16_t frame[PLX_AUDIO_WIDEBAND_SAMPLES] = {};
    EXPECT_EQ(audio->PLXGetAudioIn16(frame), 0);
}

TEST(AudioLibrary, MissingLibraryLeavesHarmlessFallbacks) {
    AudioBinding audio;
    int err = 0;
    std::string text;
    EXPECT_FALSE(audio.loadFile("/nonexistent/libPLXAUD20.so", &err, &text));
    EXPECT_FALSE(audio.loaded());
    EXPECT_NE(err, 0);
    EXPECT_FALSE(text.empty());
    int32_t handle = 5;
    EXPECT_EQ(audio->PLXInitAudioIn(0, 0, &handle, 0), -10);
    EXPECT_EQ(audio->PLXInitAudioOut(0, 0, &handle), -10);
    EXPECT_EQ(handle, 5);
    std::uint8_t buffer[1600] = {};
    EXPECT_EQ(audio->PLXGetAudioIn(buffer), 0);
    EXPECT_EQ(audio->PLXStatusAudioIn(0), 0);
    EXPECT_EQ(audio->PLXStatusAudioOut(0), 0);
    EXPECT_EQ(audio->PLXSetAudioOut(0, buffer, 1600), 0);
    EXPECT_EQ(audio->PLXCompressAudioGSM(buffer, 1600, 0, buffer), 0);
    EXPECT_EQ(audio->PLXStartGSM(), 0);
    EXPECT_EQ(audio->PLXAudioInEvent(), -1) << "no descriptor, not 0 (standard input)";
    EXPECT_EQ(audio->PLXSetAudioProcessing(PLX_AUDIO_NOISE_SUPPRESS), -1);
    EXPECT_EQ(audio->PLXAudioInVoice(), 1);
    EXPECT_EQ(audio->PLXSetAudioProcessing16(PLX_AUDIO_NOISE_SUPPRESS), -1);
    EXPECT_EQ(audio->PLXAudioIn16Voice(), 1);
    EXPECT_EQ(audio->PLXAudioIn16Event(), -1);
    EXPECT_FALSE(widebandAvailable(audio.fn()));
}

TEST(AudioLibrary, LibraryWithoutTheFunctionsIsRefused) {
    AudioBinding audio;
    int err = 0;
    // Any shared library lacking the exports: the C library will do.
    EXPECT_FALSE(audio.loadFile("libm.so.6", &err));
    // The file itself opens here, so this code reports missing functions rather than a missing
    // library. The binding goes back to the same fallbacks as after a failed open.
    EXPECT_EQ(err, 453);
    EXPECT_FALSE(audio.loaded());
    int32_t handle = 0;
    EXPECT_EQ(audio->PLXInitAudioIn(0, 0, &handle, 0), -10);
}

// Holds the handle without closing it: the test calls dlclose itself, because the moment of
// unloading is what it examines. A name that is not found comes back as a null pointer.
struct Library {
    void* handle;
    template <typename F>
    F get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
};

// The library's state lives from load to unload: unloading it with both devices running
// stops them before the state goes (no handler runs into freed memory), and a library
// loaded again starts from nothing.
TEST(AudioLibrary, UnloadWithDevicesRunningStopsThemAndAReloadStartsFresh) {
    useAlsaFileDevice(QByteArray(64000, '\x90'));
    // A copy of its own: loads made by other tests of this process cannot keep it loaded.
    const std::string path = QDir::current().filePath("libPLXAUD20-copy.so").toStdString();
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next step
    // fail.
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(QFile::copy(PLX_AUDIO_LIBRARY, QString::fromStdString(path)));
    Library first{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
    ASSERT_NE(first.handle, nullptr) << dlerror();
    // The header's declarations give the pointer types through decltype, which does not evaluate
    // its operand, so the test takes no address from a library linked or loaded elsewhere.
    const auto initIn = first.get<decltype(&PLXInitAudioIn)>("PLXInitAudioIn");
    const auto statusIn = first.get<decltype(&PLXStatusAudioIn)>("PLXStatusAudioIn");
    const auto initOut = first.get<decltype(&PLXInitAudioOut)>("PLXInitAudioOut");
    const auto startGsm = first.get<decltype(&PLXStartGSM)>("PLXStartGSM");
    std::int32_t in = 0, out = 0;
    ASSERT_EQ(initIn(0, 0, &in, 0), 0);
    ASSERT_EQ(initOut(0, 0, &out), 0);  // open and idle: stays open
    EXPECT_EQ(startGsm(), 0);
    // Waiting for three blocks makes sure capture is really delivering when the library is
    // unloaded. The ten-second limit turns a device that never delivers into a failed check
    // instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (statusIn(0) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(statusIn(0), 3);
    EXPECT_EQ(first.get<decltype(&PLXStatusAudioOut)>("PLXStatusAudioOut")(0), 1);
    ASSERT_EQ(dlclose(first.handle), 0);
    // dlclose only gives up a reference, so its success does not prove that the library is gone.
    // With RTLD_NOLOAD, dlopen returns a handle only for a library still in memory, so null shows
    // that it was really unloaded.
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";

    Library second{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
    ASSERT_NE(second.handle, nullptr) << dlerror();
    // At least three blocks were waiting before the unload. A count of 0 now shows that neither
    // the queue nor the open output outlived it.
    EXPECT_EQ(second.get<decltype(&PLXStatusAudioIn)>("PLXStatusAudioIn")(0), 0);
    EXPECT_EQ(second.get<decltype(&PLXStatusAudioOut)>("PLXStatusAudioOut")(0), 0);
    EXPECT_EQ(dlclose(second.handle), 0);
}

}  // namespace
}  // namespace plx::test
