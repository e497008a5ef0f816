// The sound-file player on an ALSA file device of the test's own.
#include "alsa_config.h"
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace plx::test {
namespace {

// Plays shipped WAV files through an ALSA file device and looks for their samples in the file that
// device writes. wavData supplies the expected samples; the test polls the playback file until
// their first 4000 bytes turn up, then removes it so that the next sound can't be matched against
// old output.
QByteArray wavData(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    const int at = all.indexOf("data");
    // The four-letter id is followed by a four-byte size, so with "data" at 36 the samples start
    // at 44. Without the id the result is empty, and the size check in the test stops it.
    return at < 0 ? QByteArray() : all.mid(at + 8);
}

TEST(SoundPlayer, PlaysTheShippedSoundsAndIgnoresMissingFiles) {
    const AlsaFiles files = useAlsaFileDevice(QByteArray(1600, '\x80'));
    for (const char* name : {"ringin.wav", "discon.wav"}) {
        const QString wav = QStringLiteral(PLX_DATA_DIR "/") + name;
        const QByteArray samples = wavData(wav);
        ASSERT_GT(samples.size(), 4000) << name;
        {
            auto player = makeSoundPlayer();
            QElapsedTimer timer;
            timer.start();
            player->playAsync("does-not-exist.wav");  // plays nothing, shows nothing
            player->playAsync(wav.toStdString());
            EXPECT_LT(timer.elapsed(), 3000) << "playAsync must return at once";
            // The file plugin writes what the stream plays.
            QElapsedTimer wait;
            wait.start();
            bool heard = false;
            while (!heard && wait.elapsed() < 20000) {
                QFile out(files.playback);
                heard = out.open(QIODevice::ReadOnly) && out.readAll().contains(samples.left(4000));
                if (!heard) QThread::msleep(20);
            }
            EXPECT_TRUE(heard) << name;
        }
        QFile::remove(files.playback);
    }
}

}  // namespace
}  // namespace plx::test
