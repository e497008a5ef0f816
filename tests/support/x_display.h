// A virtual X display of the test's own: Xvfb picks a free display number and writes it on
// the descriptor given, so tests side by side never share one. Stopped by its PID.
#pragma once

#include "support/wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace plx::test {

// What a tool (xprop, xwininfo, ...) printed, run to its end in env; "" when it did not end
// within 10 s (it is then killed).
inline QString toolOutput(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

class XDisplay {
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay() { stop(); }

    // True once Xvfb serves a screen of width x height and said its number.
    bool start(int width = 1280, int height = 1024) {
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               QString("%1x%2x24").arg(width).arg(height)});
        if (!server_.waitForStarted(5000)) return false;
        if (!waitUntil([&] { return server_.canReadLine() || (server_.waitForReadyRead(100) && server_.canReadLine()); },
                       10000, 100))
            return false;
        name_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
        return true;
    }
    // ":N", or "" before start() succeeded.
    const QString& name() const { return name_; }
    // The environment with DISPLAY set to this display.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        env.insert("DISPLAY", name_);
        return env;
    }
    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();  // SIGTERM to its own PID
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }

private:
    QProcess server_;
    QString name_;
};

}  // namespace plx::test
