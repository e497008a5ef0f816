// The real program with files it cannot use: plx.ini on a full disk or without read permission
// stays as it was after the exit (and stderr says why), and a FIFO in place of plx.log or
// plx.ini does not hold start-up. Runs in network and mount namespaces of its own: it mounts a
// small tmpfs.
#include "support/program_hook.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QByteArray kIni =
    "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Boston\r\nComment=full disk\r\n"
    "[Calling]\r\nAutoDecTime=30\r\nAutoAccept=true\r\n[Network]\r\nOpenRouterPorts=False\r\n";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class UnusableFiles : public ::testing::Test {
protected:
    QTemporaryDir root;
    std::unique_ptr<QProcess> program;

    QString configHome() const { return root.path() + "/config"; }
    QString ini() const { return configHome() + "/parlix/plx.ini"; }
    QString work() const { return root.path() + "/work"; }
    QString driver() const { return root.path() + "/driver.sock"; }
    QStringList launcher;  // words that go before the program, as in withoutFileOverrideLauncher

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(configHome()));
        ASSERT_TRUE(QDir().mkpath(work()));
        ASSERT_TRUE(plx::test::prepareHome(root.path()));
    }

    void TearDown() override { plx::test::killProgram(program.get()); }

    void writeIni() {
        ASSERT_TRUE(QDir().mkpath(configHome() + "/parlix"));
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kIni);
    }

    // Starts the program; true once its test hook answers, which it does only after the
    // main window has loaded (settings, log and all).
    bool startProgram() {
        program = std::make_unique<QProcess>();
        plx::test::prepareLaunch(*program, root.path(), driver(), configHome(), work());
        QStringList words = launcher;
        words << qEnvironmentVariable("PLX_PARLIX20");
        program->start(words.takeFirst(), words);
        return plx::test::waitForMainWindow(*program, driver());
    }

    // SIGTERM: the ordinary shut-down, which saves the settings. True when it ended with 0.
    bool terminate() {
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        return program->waitForFinished(15000) && program->exitStatus() == QProcess::NormalExit &&
               program->exitCode() == 0;
    }

    QString errors() { return QString::fromLocal8Bit(program->readAllStandardError()); }
};

TEST_F(UnusableFiles, SettingsOnAFullDiskStayAsTheyWere) {
    plx::test::SmallTmpfs disk(configHome().toStdString(), 64);
    ASSERT_TRUE(disk.mounted()) << "mount: " << disk.error() << " (ctest runs this under unshare -rmn)";
    writeIni();
    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(startProgram());
    EXPECT_TRUE(terminate());
    EXPECT_EQ(readAll(ini()), kIni) << "plx.ini is " << QFileInfo(ini()).size() << " bytes";
    EXPECT_EQ(QDir(configHome() + "/parlix").entryList(QDir::Files | QDir::Hidden), QStringList{"plx.ini"});
    const QString said = errors();
    EXPECT_TRUE(said.contains("could not save " + ini() + ": No space left on device")) << said.toStdString();

    // With room again the next exit saves as usual.
    ASSERT_TRUE(QFile::remove(configHome() + "/filler"));
    ASSERT_TRUE(startProgram());
    EXPECT_TRUE(terminate());
    const QByteArray saved = readAll(ini());
    EXPECT_NE(saved, kIni);
    EXPECT_TRUE(saved.contains("Name=Ann\r\n") && saved.contains("AutoDecTime= 30\r\n")) << saved.constData();
}

TEST_F(UnusableFiles, SettingsThatCannotBeReadAreNotSavedOver) {
    for (const std::string& word : plx::test::withoutFileOverrideLauncher()) launcher << QString::fromStdString(word);
    struct Case {
        const char* what;
        bool readableBeforeTheExit;
    };
    const Case cases[] = {
        {"unreadable for the whole run", false},
        {"readable again before the exit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni();
        ASSERT_TRUE(QFile::setPermissions(ini(), {}));
        // What the program will meet: cat started the same way is refused.
        QStringList probeWords = launcher;
        probeWords << "cat" << ini();
        QProcess probe;
        probe.start(probeWords.takeFirst(), probeWords);
        ASSERT_TRUE(probe.waitForFinished(5000));
        ASSERT_TRUE(probe.readAllStandardError().contains("Permission denied"))
            << "plx.ini at mode 000 is readable to the program here";

        ASSERT_TRUE(startProgram());
        if (c.readableBeforeTheExit) {
            ASSERT_TRUE(QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        EXPECT_TRUE(terminate());
        EXPECT_EQ(readAll(ini()), kIni) << "plx.ini is " << QFileInfo(ini()).size() << " bytes";
        // Nothing left of a save; the identity key beside it is a file of its own.
        EXPECT_EQ(QDir(configHome() + "/parlix").entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"identity.key", "plx.ini"}));
        const QString said = errors();
        EXPECT_TRUE(said.contains("could not read " + ini() + ": Permission denied")) << said.toStdString();
        EXPECT_EQ(said.count("parlix: "), 1) << said.toStdString();

        // Readable again, the next run starts from the user's settings and saves them.
        ASSERT_TRUE(QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(startProgram());
        EXPECT_TRUE(terminate());
        const QByteArray saved = readAll(ini());
        EXPECT_TRUE(saved.contains("Name=Ann\r\n") && saved.contains("AutoDecTime= 30\r\n")) << saved.constData();
    }
}

TEST_F(UnusableFiles, FifoInPlaceOfTheLogOrTheSettingsDoesNotHoldStartUp) {
    struct Case {
        const char* what;
        QString fifo;
        QString said;
    };
    const Case cases[] = {
        {"plx.log", work() + "/plx.log", "plx.log is not a regular file"},
        {"plx.ini", ini(), ini() + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni();
        ASSERT_TRUE(plx::test::makeFifo(c.fifo.toStdString()));
        EXPECT_TRUE(startProgram()) << "start-up waits on the FIFO";
        EXPECT_TRUE(plx::test::hookCommand(driver(), "text frmLog/lstActivity").contains("Parlix Power Up"));
        if (c.fifo == ini()) {
            // Nothing to lose in a FIFO: the shut-down goes on and leaves it where it was.
            EXPECT_TRUE(terminate());
        } else {
            // The log cannot be kept: the exit says so in its message box, which no one answers here.
            program->kill();
            program->waitForFinished(5000);
        }
        const QString said = errors();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.fifo));
        EXPECT_FALSE(QFileInfo(c.fifo).isFile()) << "the FIFO was replaced";
        QFile::remove(c.fifo);
    }
}

}  // namespace
