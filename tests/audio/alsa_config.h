// ALSA configurations of a test's own: a "file" device over "null" that records from a
// file the test wrote and plays into a file the test reads back, or no device at all.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace plx::test {

struct AlsaFiles {
    QString config, capture, playback;
};

// Must run before the first sound call of the process: devices are enumerated once.
inline AlsaFiles useAlsaFileDevice(const QByteArray& captureBytes) {
    const QDir dir = QDir::current();
    AlsaFiles f{dir.filePath("asound.conf"), dir.filePath("capture.raw"), dir.filePath("playback.raw")};
    QFile in(f.capture);
    in.open(QIODevice::WriteOnly);
    in.write(captureBytes);
    in.close();
    QFile conf(f.config);
    conf.open(QIODevice::WriteOnly);
    conf.write("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + f.playback.toUtf8() +
               "\"\n  infile \"" + f.capture.toUtf8() + "\"\n  format \"raw\"\n}\n");
    conf.close();
    setenv("ALSA_CONFIG_PATH", f.config.toLocal8Bit().constData(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    return f;
}

// The only device names a sound card that is not there. (A configuration with no pcm
// at all trips an assertion in PortAudio's device enumeration.)
inline void useNoAlsaDevice() {
    const QString path = QDir::current().filePath("empty-asound.conf");
    QFile conf(path);
    conf.open(QIODevice::WriteOnly);
    conf.write("pcm.!default { type hw card 31 }\n");
    conf.close();
    setenv("ALSA_CONFIG_PATH", path.toLocal8Bit().constData(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
}

}  // namespace plx::test
