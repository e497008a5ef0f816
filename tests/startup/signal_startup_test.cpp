// The real program gets SIGTERM, SIGINT or SIGHUP at moments of its start-up: it always ends
// with exit status 0, and its files are either untouched or written whole by the ordinary
// shut-down (a power-up line followed by a power-down line, every setting still there).
#include "support/program_hook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace {

const QByteArray kOldLog = "18/12/2026 10:00:00: Parlix Power Up\r\n18/12/2026 10:05:00: Parlix Power Down\r\n";
const QByteArray kIni =
    "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Boston\r\nComment=signals\r\n"
    "ShowOnList=True\r\nDirAddress=127.0.0.1\r\nDirPort=2010\r\n[Calling]\r\nAutoAccept=False\r\n";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// section -> key -> value, sections and keys without regard to case.
std::map<QString, std::map<QString, QString>> parseIni(const QByteArray& text) {
    std::map<QString, std::map<QString, QString>> out;
    QString section;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = QString::fromUtf8(line.mid(1, line.size() - 2)).toLower();
        } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
            out[section][QString::fromUtf8(line.left(eq)).toLower()] = QString::fromUtf8(line.mid(eq + 1));
        }
    }
    return out;
}

// Whether the process has a handler for SIGTERM in place (its SigCgt mask).
bool catchesTerm(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Whether the process blocks and whether it catches `signal` (its SigBlk and SigCgt masks).
struct SignalMasks {
    bool blocked = false;
    bool caught = false;
};
SignalMasks signalMasks(qint64 pid, int signal) {
    SignalMasks m;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return m;
    const auto bit = [signal](const QByteArray& line) {
        return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    };
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:")) m.blocked = bit(line);
        if (line.startsWith("SigCgt:")) m.caught = bit(line);
    }
    return m;
}

// Whether the dynamic loader has mapped Qt into the process yet.
bool mapsQt(qint64 pid) {
    QFile maps(QString("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Core");
}

class SignalAtStartup : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString work() const { return root.path() + "/work"; }
    QString ini() const { return root.path() + "/config/parlix/plx.ini"; }
    QString driver() const { return root.path() + "/driver"; }

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(work());
        QDir().mkpath(root.path() + "/config/parlix");
        ASSERT_TRUE(plx::test::prepareHome(root.path(), "pcm.!default { type null }\nctl.!default { type hw card 0 }\n"));
    }

    std::unique_ptr<QProcess> start() {
        write(ini(), kIni);
        write(work() + "/plx.log", kOldLog);
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        plx::test::addProgramEnvironment(env, root.path(), driver(), "pattern");
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(work());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(qEnvironmentVariable("PLX_PARLIX20"), {});
        return p;
    }

    bool mainWindowShown() const {
        return plx::test::hookCommand(driver(), "visible frmMain", 200, 2000) == "OK 1";
    }

    // The files after the program ended: untouched, or written by the ordinary shut-down.
    void expectFilesWhole(const std::string& moment) {
        const QByteArray log = readAll(work() + "/plx.log");
        const QByteArray settings = readAll(ini());
        if (log == kOldLog) {
            EXPECT_EQ(settings, kIni) << moment << ": settings changed without a shut-down";
            return;
        }
        ASSERT_TRUE(log.startsWith(kOldLog)) << moment << ": " << log.toStdString();
        QList<QByteArray> added = log.mid(kOldLog.size()).split('\n');
        if (!added.isEmpty() && added.last().isEmpty()) added.removeLast();
        // Power up first and power down last; start-up may log more between (the router's answer).
        ASSERT_GE(added.size(), 2) << moment << ": " << log.toStdString();
        EXPECT_TRUE(added.first().endsWith(": Parlix Power Up\r")) << moment;
        EXPECT_TRUE(added.last().endsWith(": Parlix Power Down\r")) << moment;
        const auto before = parseIni(kIni);
        const auto after = parseIni(settings);
        for (const auto& [section, keys] : before)
            for (const auto& [key, value] : keys) {
                const auto s = after.find(section);
                ASSERT_NE(s, after.end()) << moment << ": [" << section.toStdString() << "] lost";
                const auto k = s->second.find(key);
                ASSERT_NE(k, s->second.end()) << moment << ": " << key.toStdString() << " lost";
                EXPECT_EQ(k->second, value) << moment << ": " << key.toStdString();
            }
    }
};

TEST_F(SignalAtStartup, EndsWithStatusZeroAndWholeFilesAtEveryMoment) {
    if (qEnvironmentVariable("PLX_PARLIX20").isEmpty()) GTEST_SKIP() << "PLX_PARLIX20 not set";
    struct Moment {
        const char* name;
        int delayMs;        // after the start, or
        bool afterPowerUp;  // once the start-up sequence has logged, or
        bool afterWindow;   // once the main window is shown
    };
    const Moment moments[] = {
        {"at once", 0, false, false},   {"after 5 ms", 5, false, false},
        {"after 20 ms", 20, false, false},  {"after 50 ms", 50, false, false},
        {"after 100 ms", 100, false, false}, {"after 200 ms", 200, false, false},
        {"after 400 ms", 400, false, false}, {"after power-up", 0, true, false},
        {"after the window", 0, false, true},
    };
    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    int round = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Moment& m : moments) {
            if (pass == 1 && m.afterWindow) continue;  // the slow one once is enough
            const int signal = kinds[round++ % 3];
            const std::string moment = std::string(m.name) + " (signal " + std::to_string(signal) + ")";
            auto p = start();
            ASSERT_TRUE(p->waitForStarted(5000)) << moment;
            // Moments count from main's first line: before it the dynamic loader runs, and
            // no program can catch a signal there.
            QElapsedTimer t0;
            t0.start();
            while (!catchesTerm(p->processId()) && p->state() == QProcess::Running && t0.elapsed() < 10000)
                QThread::usleep(200);
            ASSERT_TRUE(catchesTerm(p->processId())) << moment;
            // The handlers come first: nothing of the start-up has written yet.
            EXPECT_EQ(readAll(work() + "/plx.log"), kOldLog) << moment << ": signals handled only late";
            if (m.delayMs > 0) QTest::qWait(m.delayMs);
            if (m.afterPowerUp) {
                QElapsedTimer t;
                t.start();
                // The power-up line reaches plx.log when the sequence is done.
                while (readAll(work() + "/plx.log").size() == kOldLog.size() && t.elapsed() < 10000) QTest::qWait(5);
            }
            if (m.afterWindow) {
                QElapsedTimer t;
                t.start();
                while (!mainWindowShown() && t.elapsed() < 15000) QTest::qWait(50);
                ASSERT_TRUE(mainWindowShown()) << moment;
            }
            ::kill(static_cast<pid_t>(p->processId()), signal);
            ASSERT_TRUE(p->waitForFinished(20000)) << moment << ": still running";
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << moment << ": ended by the signal";
            EXPECT_EQ(p->exitCode(), 0) << moment;
            expectFilesWhole(moment);
            if (m.afterPowerUp || m.afterWindow) {
                EXPECT_NE(readAll(work() + "/plx.log"), kOldLog) << moment << ": no ordinary shut-down";
            }
        }
    }
}

// The first milliseconds after the exec, before main: the program binds its libraries then
// and cannot yet run a handler, so the three signals must already be blocked. Each signal
// goes d us after the exec; only while the process has neither blocked them nor mapped a
// library yet (the kernel still finishing the exec on a busy machine: no program can take
// a signal there) does it wait until one of the two.
TEST_F(SignalAtStartup, EndsWithStatusZeroWhenSignalledRightAfterExec) {
    if (qEnvironmentVariable("PLX_PARLIX20").isEmpty()) GTEST_SKIP() << "PLX_PARLIX20 not set";
    const int delaysUs[] = {0, 1000, 2000, 3000, 4000, 6000};
    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    int round = 0;
    int beforeHandlers = 0;  // sent while blocked, before main's handler was in place
    for (int pass = 0; pass < 2; ++pass) {
        for (int delay : delaysUs) {
            for (int signal : kinds) {
                const std::string moment = std::to_string(delay) + " us after exec (signal " +
                                           std::to_string(signal) + ", run " + std::to_string(++round) + ")";
                auto p = start();
                ASSERT_TRUE(p->waitForStarted(5000)) << moment;
                const qint64 pid = p->processId();
                QThread::usleep(delay);
                QElapsedTimer waited;
                waited.start();
                SignalMasks m = signalMasks(pid, signal);
                while (!m.blocked && !m.caught && !mapsQt(pid) && p->state() == QProcess::Running &&
                       waited.elapsed() < 10000) {
                    QThread::usleep(20);
                    m = signalMasks(pid, signal);
                }
                // Blocked before it is caught: the program has no handler yet and must not lose it.
                if (m.blocked && !m.caught) ++beforeHandlers;
                ::kill(static_cast<pid_t>(pid), signal);
                ASSERT_TRUE(p->waitForFinished(20000)) << moment << ": still running";
                EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << moment << ": ended by the signal";
                EXPECT_EQ(p->exitCode(), 0) << moment;
                // Ended before its start-up sequence: nothing written.
                EXPECT_EQ(readAll(work() + "/plx.log"), kOldLog) << moment;
                EXPECT_EQ(readAll(ini()), kIni) << moment;
            }
        }
    }
    // A program that blocks nothing goes from its loader straight to its handlers.
    EXPECT_GT(beforeHandlers, 0) << "the signals were never blocked before the handlers came";
}

}  // namespace
