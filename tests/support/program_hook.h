// Starting parlix20 in a test with a home of its own, and talking to its test hook
// (PLX_UI_DRIVER): one command line in, one answer line out.
#pragma once

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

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

// An offscreen program without a camera, its settings below `configHome`, run in `work`.
inline void prepareLaunch(QProcess& program, const QString& home, const QString& driver, const QString& configHome,
                          const QString& work) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    addProgramEnvironment(env, home, driver, "none");
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work);
}

// True once the started program's hook answers, which it does only after the main window
// has loaded and the signal handlers are in place; false when it did not start or ended.
inline bool waitForMainWindow(QProcess& program, const QString& driver) {
    if (!program.waitForStarted(5000)) return false;
    for (int waited = 0; waited < 20000; waited += 20) {
        if (hookCommand(driver, "visible frmMain", 200, 2000).startsWith("OK")) return true;
        if (program.state() == QProcess::NotRunning) return false;
        QTest::qWait(20);
    }
    return false;
}

// A test's tear-down: a program still running is killed.
inline void killProgram(QProcess* program) {
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished(5000);
    }
}

}  // namespace plx::test
