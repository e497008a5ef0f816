// The real path: PortAudio on ALSA file devices the test defines.
#include "alsa_config.h"
#include "audio/plx_audio_api.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace plx::test {
namespace {

using namespace std::chrono_literals;

QByteArray pattern(int n, int seed) {
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((i * 13 + seed + i / 1600) & 0xFF);
    return b;
}

class AlsaDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = useAlsaFileDevice(pattern(40 * 1600, 5)); }
    static AlsaFiles files;
};
AlsaFiles AlsaDevice::files;

using plx::test::waitUntil;

TEST_F(AlsaDevice, RecordedBlocksEqualTheCaptureFile) {
    int32_t handle = 0;
    ASSERT_EQ(PLXInitAudioIn(0, 0, &handle, 0), 0);
    ASSERT_TRUE(waitUntil([] { return PLXStatusAudioIn(0) >= 10; }, 20000));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(PLXStatusAudioIn(0), 10);  // no armed buffer left: recording paused
    QByteArray recorded;
    std::vector<std::uint8_t> block(1600);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(PLXGetAudioIn(block.data()), 1600);
        recorded.append(reinterpret_cast<const char*>(block.data()), 1600);
    }
    EXPECT_EQ(PLXCloseAudioIn(handle), 0);
    QFile in(files.capture);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded == in.read(recorded.size()));
}

TEST_F(AlsaDevice, PlayedBytesArriveInThePlaybackFile) {
    int32_t handle = 0;
    ASSERT_EQ(PLXInitAudioOut(0, 0, &handle), 0);
    const QByteArray sound = pattern(3 * 1600, 99);
    // One block: the null device plays faster than real time, so a second block might
    // already find the device closed after draining.
    ASSERT_EQ(PLXSetAudioOut(0, reinterpret_cast<const std::uint8_t*>(sound.constData()), 3 * 1600), 0);
    ASSERT_TRUE(waitUntil([] { return PLXStatusAudioOut(0) == 0; }, 20000));
    // Once drained the device closed itself; the next block needs a new opening.
    EXPECT_NE(PLXSetAudioOut(0, reinterpret_cast<const std::uint8_t*>(sound.constData()), 100), 0);
    // The file is complete once the worker has closed the device.
    EXPECT_TRUE(waitUntil([&] {
        QFile out(files.playback);
        return out.open(QIODevice::ReadOnly) && out.readAll().indexOf(sound) >= 0;
    }, 20000));
    // Opening again works (the device opened anew truncates the file).
    ASSERT_EQ(PLXInitAudioOut(0, 0, &handle), 0);
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    EXPECT_EQ(PLXCloseAudioOut(handle), 0);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
}

TEST_F(AlsaDevice, ToolRecordsAndPlaysRawFiles) {
    QProcess record;
    record.start(PLX_AUDIO_TOOL, {"record", "0.4", "tool-record.raw"});
    ASSERT_TRUE(record.waitForFinished(30000));
    EXPECT_EQ(record.exitCode(), 0) << record.readAllStandardError().toStdString();
    QFile recorded("tool-record.raw");
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.size(), 3200);

    QFile play("tool-play.raw");
    ASSERT_TRUE(play.open(QIODevice::WriteOnly));
    const QByteArray sound = pattern(4000, 42);
    play.write(sound);
    play.close();
    QProcess player;
    player.start(PLX_AUDIO_TOOL, {"play", "tool-play.raw"});
    ASSERT_TRUE(player.waitForFinished(30000));
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    QFile out(files.playback);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_GE(out.readAll().indexOf(sound), 0);
}

}  // namespace
}  // namespace plx::test
