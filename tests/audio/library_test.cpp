// The shared library as the program sees it: exactly sixteen exports, bound by name.
#include "core/audio_binding.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <set>
#include <string>

namespace plx::test {
namespace {

const std::set<std::string> kExports = {
    "PLXStartGSM",      "PLXStopGSM",       "PLXCompressAudioGSM", "PLXUnCompressAudioGSM",
    "PLXInitAudioIn",   "PLXStartAudioIn",  "PLXStatusAudioIn",    "PLXGetAudioIn",
    "PLXCloseAudioIn",  "PLXResetAudioIn",  "PLXStopAudioIn",      "PLXInitAudioOut",
    "PLXStatusAudioOut", "PLXSetAudioOut",  "PLXStopAudioOut",     "PLXCloseAudioOut"};

TEST(AudioLibrary, ExportsExactlyTheSixteenFunctions) {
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
}

TEST(AudioLibrary, LibraryWithoutTheFunctionsIsRefused) {
    AudioBinding audio;
    int err = 0;
    // Any shared library lacking the exports: the C library will do.
    EXPECT_FALSE(audio.loadFile("libm.so.6", &err));
    EXPECT_EQ(err, 453);
    EXPECT_FALSE(audio.loaded());
    int32_t handle = 0;
    EXPECT_EQ(audio->PLXInitAudioIn(0, 0, &handle, 0), -10);
}

}  // namespace
}  // namespace plx::test
