// The real program killed while it saves its settings: SIGTERM starts the ordinary
// shut-down, SIGKILL follows 8 to 30 ms later. plx.ini must then be the old file or the new
// one, whole, and the next start removes any temporary file the killed save left.
#include "support/program_hook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>
#include <memory>

namespace {

// Unknown keys and sections, keys in other cases, keys missing: the save changes much of it.
const QByteArray kOldFile =
    "; kept by hand\r\n"
    "[personal]\r\n"
    "NAME=Ann\r\n"
    "EMail=ann@example.org\r\n"
    "Location=Boston\r\n"
    "Nickname=Bee\r\n"
    "[Plugins]\r\n"
    "Enabled=1\r\n"
    "[Calling]\r\n"
    "AutoDecTime=30\r\n"
    "autoaccept=true\r\n";

class SaveKill : public ::testing::Test {
protected:
    QTemporaryDir root;
    std::unique_ptr<QProcess> program;

    QString config() const { return root.path() + "/config/parlix"; }
    QString ini() const { return config() + "/plx.ini"; }
    QString driver() const { return root.path() + "/driver.sock"; }

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(config());
        QDir().mkpath(root.path() + "/work");
        // No sound card is needed: a null device answers at once instead of probing for one.
        ASSERT_TRUE(plx::test::prepareHome(root.path()));
    }

    void TearDown() override { plx::test::killProgram(program.get()); }

    void writeIni(const QByteArray& text) {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray readIni() const {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList temporaries() const {
        QStringList names = QDir(config()).entryList({"plx.ini.*"}, QDir::Files | QDir::Hidden);
        return names;
    }

    // Starts the program and waits until its start-up is done: its test hook answers only
    // once the main window has loaded and the signal handlers are in place.
    bool startProgram() {
        program = std::make_unique<QProcess>();
        plx::test::prepareLaunch(*program, root.path(), driver(), root.path() + "/config", root.path() + "/work");
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(qEnvironmentVariable("PLX_PARLIX20"), {});
        return plx::test::waitForMainWindow(*program, driver());
    }

    void terminate() { ::kill(static_cast<pid_t>(program->processId()), SIGTERM); }
};

TEST_F(SaveKill, KilledWhileSavingLeavesTheOldFileOrTheNewOneWhole) {
    // The new file: what a shut-down that is not interrupted writes.
    writeIni(kOldFile);
    ASSERT_TRUE(startProgram());
    terminate();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    const QByteArray newFile = readIni();
    ASSERT_NE(newFile, kOldFile);
    ASSERT_TRUE(newFile.contains("DataRatesOn=False\r\n")) << newFile.constData();
    ASSERT_TRUE(newFile.contains("[Plugins]\r\nEnabled=1\r\n"));
    EXPECT_TRUE(temporaries().isEmpty());

    std::map<std::string, int> outcomes;
    QStringList leftBehind;
    const int runs = 24;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        writeIni(kOldFile);
        ASSERT_TRUE(startProgram());
        // Whatever the run before left beside the file is gone once this one has started.
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
        const int delay = 8 + static_cast<int>(QRandomGenerator::global()->bounded(23));
        terminate();
        QTest::qSleep(delay);
        program->kill();
        ASSERT_TRUE(program->waitForFinished(10000));
        const QByteArray file = readIni();
        const bool whole = file == kOldFile || file == newFile;
        EXPECT_TRUE(whole) << "killed " << delay << " ms after SIGTERM:\n" << file.constData();
        ++outcomes[file == kOldFile ? "old" : file == newFile ? "new" : "mixed"];
        leftBehind << temporaries();
    }
    // The last run's leftovers go at the next start too.
    ASSERT_TRUE(startProgram());
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
    terminate();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(readIni(), newFile);
    std::string summary;
    for (const auto& [what, count] : outcomes) summary += what + " " + std::to_string(count) + "  ";
    std::cout << "after " << runs << " kills: " << summary << "temporaries left by kills: " << leftBehind.size()
              << std::endl;
}

}  // namespace
