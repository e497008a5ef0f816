// The real program, run as an ordinary user with plx.log read-only, so that the log cannot be
// saved at exit. A shut-down that a signal started shows no box: it reports the failure on
// standard error and ends with status 0. File, Quit shows the box, and a signal then still
// ends the program.
#include "support/program_hook.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 65534;  // nobody: no capability lets it write a read-only file
const QByteArray kOldLog = "18/12/2026 10:00:00: Parlix Power Up\r\n18/12/2026 10:05:00: Parlix Power Down\r\n";
const QByteArray kIni =
    "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Boston\r\n[Network]\r\nOpenRouterPorts=False\r\n";
const char kReport[] = "parlix20: Could not save Log File, 5 : Permission denied";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class ReadOnlyLog : public ::testing::Test {
protected:
    QTemporaryDir root;
    std::unique_ptr<QProcess> program;

    QString work() const { return root.path() + "/work"; }
    QString log() const { return work() + "/plx.log"; }
    QString ini() const { return root.path() + "/config/parlix/plx.ini"; }
    QString driver() const { return root.path() + "/driver"; }

    void SetUp() override {
        if (qEnvironmentVariable("PLX_PARLIX20").isEmpty()) GTEST_SKIP() << "PLX_PARLIX20 not set";
        // A network namespace of its own and an ordinary user inside it: both need root.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a namespace and run as an ordinary user";
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(work()));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/config/parlix"));
        ASSERT_TRUE(plx::test::prepareHome(root.path()));
        ASSERT_TRUE(write(ini(), kIni));
        ASSERT_TRUE(write(log(), kOldLog));
        // Everything belongs to the user the program runs as; the log is read-only (444).
        ASSERT_EQ(::chown(root.path().toLocal8Bit().constData(), kUser, kUser), 0);
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) ASSERT_EQ(::chown(it.next().toLocal8Bit().constData(), kUser, kUser), 0);
        ASSERT_TRUE(QFile::setPermissions(log(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    void TearDown() override { plx::test::killProgram(program.get()); }

    // Starts the program and waits until its test hook answers: start-up is done then and
    // its signal handlers are in place.
    bool start() {
        TearDown();
        program = std::make_unique<QProcess>();
        plx::test::prepareLaunch(*program, root.path(), driver(), root.path() + "/config", work());
        // Every step execs the next: the PID stays the program's.
        program->start("unshare", {"-n", "sh", "-c",
                                   "ip link set lo up && exec setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$0\"",
                                   qEnvironmentVariable("PLX_PARLIX20")});
        return plx::test::waitForMainWindow(*program, driver());
    }

    void send(int signal) const { ::kill(static_cast<pid_t>(program->processId()), signal); }

    // The ending every case expects: status 0 soon after the signal, the report on standard
    // error, the old log untouched and the settings saved.
    void expectEndedWithReport(const std::string& what) {
        ASSERT_TRUE(program->waitForFinished(20000)) << what << ": still running, held by a box";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program->exitCode(), 0) << what;
        const QByteArray err = program->readAllStandardError();
        EXPECT_TRUE(err.contains(kReport)) << what << ": " << err.toStdString();
        EXPECT_EQ(readAll(log()), kOldLog) << what;
        EXPECT_TRUE(readAll(ini()).contains("DataRatesOn=")) << what << ": settings not saved";
    }
};

TEST_F(ReadOnlyLog, SignalEndsTheProgramAndReportsOnStandardError) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        ASSERT_TRUE(start()) << c.name;
        send(c.signal);
        expectEndedWithReport(c.name);
    }
}

TEST_F(ReadOnlyLog, FileQuitShowsTheBoxAndASignalStillEndsTheProgram) {
    ASSERT_TRUE(start());
    plx::test::hookCommand(driver(), "trigger Menu_FileQuit", 1000, 1000);
    // The box waits for OK: the program runs on, and nothing is reported on standard error.
    EXPECT_FALSE(program->waitForFinished(1500)) << "ended without the box";
    ASSERT_EQ(program->state(), QProcess::Running);
    EXPECT_FALSE(program->readAllStandardError().contains("Could not save Log File"));
    send(SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000)) << "the signal was ignored while the box was open";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(readAll(log()), kOldLog);
}

}  // namespace
