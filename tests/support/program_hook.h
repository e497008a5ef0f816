// Starting parlix20 in a test with a home of its own, and talking to its test hook
// (PLX_UI_DRIVER): one command line in, one answer line out.
#pragma once

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QString>

namespace plx::test {

// The answer line to one command, without its line end; "" when no answer came.
inline QString hookCommand(const QString& socket, const QString& command, int connectMs = 1000,
                           int answerMs = 3000) {
    QLocalSocket s;
    s.connectToServer(socket);
    if (!s.waitForConnected(connectMs)) return {};
    s.write((command + "\n").toUtf8());
    s.flush();
    while (!s.canReadLine())
        if (!s.waitForReadyRead(answerMs)) return {};
    QString line = QString::fromUtf8(s.readLine());
    if (line.endsWith('\n')) line.chop(1);
    return line;
}

// The private runtime directory the program's lock lives in, and a sound card that is the
// null device unless `asoundConf` says otherwise. False when a folder or file cannot be made.
inline bool prepareHome(const QString& home, const QByteArray& asoundConf = "pcm.!default { type null }\n") {
    if (!QDir().mkpath(home + "/run")) return false;
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(home + "/asound.conf");
    return conf.open(QIODevice::WriteOnly) && conf.write(asoundConf) == asoundConf.size();
}

// What the program needs besides a home: its runtime directory, the hook's socket, the
// camera (`source`: pattern, none, ...), the sound card of prepareHome and a quiet JACK probe.
inline void addProgramEnvironment(QProcessEnvironment& env, const QString& home, const QString& driver,
                                  const QString& source) {
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("PLX_UI_DRIVER", driver);
    env.insert("PLXENG_SOURCE", source);
    env.insert("ALSA_CONFIG_PATH", home + "/asound.conf");
    env.insert("JACK_NO_START_SERVER", "1");
}

}  // namespace plx::test
