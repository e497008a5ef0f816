// The captions the window manager reads: the program runs on a virtual X display of the
// test's own, and every property of its windows that names them (_NET_WM_NAME, WM_NAME)
// holds exactly the window's own caption, with nothing appended.
// Help, too, reaches the desktop there: its opener is asked to show the manual.
#include "support/program_hook.h"
#include "support/wait.h"
#include "support/x_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace {

QString runTool(const QString& display, const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    return plx::test::toolOutput(program, args, env);
}

// The hook's answer without the space an empty answer leaves after "OK".
QString drive(const QString& socket, const QString& command) {
    return plx::test::hookCommand(socket, command).trimmed();
}

using plx::test::waitUntil;

// wmClass keeps the text as xprop prints it, with both names in quotes and a comma between them,
// and the test compares it in that form.
struct Names {
    QString netWmName, wmName, wmClass;
    bool icon = false;
};

// The named windows of the display, by the caption the window manager shows.
std::map<QString, Names> windows(const QString& display) {
    std::map<QString, Names> found;
    const QString tree = runTool(display, "xwininfo", {"-root", "-tree"});
    // The quote after the window id is what selects named windows: for a window without a name
    // xwininfo prints a remark in brackets there.
    static const QRegularExpression line(R"(^\s*(0x[0-9a-f]+) ")");
    for (const QString& l : tree.split('\n')) {
        const auto m = line.match(l);
        if (!m.hasMatch()) continue;
        // A window may close between the two tools. It then yields no class and is dropped below.
        const QString props = runTool(display, "xprop", {"-id", m.captured(1), "_NET_WM_NAME", "WM_NAME", "WM_CLASS", "_NET_WM_ICON"});
        Names n;
        static const QRegularExpression net(R"re(_NET_WM_NAME\(UTF8_STRING\) = "(.*)")re");
        static const QRegularExpression wm(R"re(WM_NAME\((?:STRING|COMPOUND_TEXT|UTF8_STRING)\) = "(.*)")re");
        static const QRegularExpression cls(R"(WM_CLASS\(STRING\) = (.*))");
        for (const QString& p : props.split('\n')) {
            // This match has to come first. The pattern for WM_NAME is not anchored and would also
            // fit inside a _NET_WM_NAME line, so the next branch rejects lines that begin with
            // _NET as well.
            if (auto x = net.match(p); x.hasMatch()) n.netWmName = x.captured(1);
            else if (auto y = wm.match(p); y.hasMatch() && !p.startsWith("_NET")) n.wmName = y.captured(1);
            else if (auto z = cls.match(p); z.hasMatch()) n.wmClass = z.captured(1);
            else if (p.startsWith("_NET_WM_ICON(CARDINAL)")) n.icon = true;
        }
        if (n.wmClass.isEmpty()) continue;  // Qt's own helper windows carry no class
        // The key falls back to WM_NAME if the newer property is missing. Two windows with the
        // same caption share one entry, and the later one in the tree wins.
        found[n.netWmName.isEmpty() ? n.wmName : n.netWmName] = n;
    }
    return found;
}

class OnXDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (QProcess::execute("sh", {"-c", "command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xwininfo >/dev/null"}) != 0)
            GTEST_SKIP() << "needs Xvfb, xprop and xwininfo (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(xvfb.start()) << "Xvfb gave no display";
        display = xvfb.name();
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        xvfb.stop();
    }

    QTemporaryDir home;
    plx::test::XDisplay xvfb;
    QProcess program;
    QString display;
};

TEST_F(OnXDisplay, CaptionsAreTheWindowsOwnTexts) {
    QDir(home.path()).mkpath("work");
    ASSERT_TRUE(plx::test::prepareHome(home.path()));
    const QString driver = home.path() + "/driver";
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    plx::test::addProgramEnvironment(env, home.path(), driver, "pattern");
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name)) env.insert(name, qEnvironmentVariable(name));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path() + "/work");
    program.start(qEnvironmentVariable("PLX_PARLIX20"), {});
    ASSERT_TRUE(program.waitForStarted(5000));

    // A first run: at the fifth second the main window, Properties and a message come up.
    ASSERT_TRUE(waitUntil([&] { return drive(driver, "visible frmOptions") == "OK 1"; }, 20000, 100))
        << program.readAllStandardError().toStdString();
    for (const char* item : {"Menu_ViewTextChat", "Menu_ViewLog", "Menu_ViewDataRates", "Menu_FileCall"})
        EXPECT_EQ(drive(driver, QString("trigger frmMain/") + item), "OK") << item;

    const QStringList captions = {"Parlix",    "Parlix Properties", "Parlix Information", "Self View",
                                  "Text Chat", "Parlix Log",        "Data Rates",         "Parlix Connection"};
    std::map<QString, Names> seen;
    waitUntil([&] {
        seen = windows(display);
        for (const QString& c : captions)
            if (!seen.count(c)) return false;
        return true;
    }, 15000, 100);
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        ASSERT_TRUE(seen.count(caption));
        EXPECT_EQ(seen[caption].netWmName, caption);
        EXPECT_EQ(seen[caption].wmName, caption);
        // The desktop entry's StartupWMClass names this class.
        EXPECT_EQ(seen[caption].wmClass, "\"parlix20\", \"parlix\"");
        EXPECT_TRUE(seen[caption].icon) << "the window shows the Parlix icon";
    }
    for (const auto& [name, n] : seen) {
        EXPECT_FALSE(name.contains(QString::fromUtf8(" \u2014 "))) << name.toStdString();
        EXPECT_FALSE(name != "Parlix" && name.endsWith("- Parlix")) << name.toStdString();
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Nothing noisy on a start but the sound system's own probe lines.
    const QStringList err = QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression soundProbe(R"(^(Cannot connect to server|jack server|JackShm|ALSA lib))");
    for (const QString& line : err) EXPECT_TRUE(soundProbe.match(line).hasMatch()) << line.toStdString();
}

TEST_F(OnXDisplay, HelpAsksTheDesktopToOpenTheManual) {
    ASSERT_TRUE(plx::test::prepareHome(home.path()));
    // The desktop's opener, standing in for the browser: it writes down what it was given.
    ASSERT_TRUE(QDir(home.path()).mkpath("bin"));
    QFile opener(home.path() + "/bin/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/opened\"\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString driver = home.path() + "/driver";
    QProcessEnvironment env;
    env.insert("PATH", home.path() + "/bin:" + qEnvironmentVariable("PATH"));
    plx::test::addProgramEnvironment(env, home.path(), driver, "none");
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name)) env.insert(name, qEnvironmentVariable(name));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(qEnvironmentVariable("PLX_PARLIX20"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return drive(driver, "visible frmMain") == "OK 1"; }, 20000, 100))
        << program.readAllStandardError().toStdString();

    EXPECT_EQ(drive(driver, "trigger frmMain/Menu_HelpContents"), "OK");
    QString opened;
    waitUntil([&] {
        QFile f(home.path() + "/opened");
        if (f.open(QIODevice::ReadOnly)) opened = QString::fromLocal8Bit(f.readAll());
        return !opened.isEmpty();
    }, 10000, 100);
    // The program of the build tree finds the manual written beside it.
    EXPECT_TRUE(opened.trimmed().endsWith(qEnvironmentVariable("PLX_BUILD_MANUAL"))) << opened.toStdString();
    EXPECT_EQ(drive(driver, "visible frmMain"), "OK 1");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(15000));
}

}  // namespace
