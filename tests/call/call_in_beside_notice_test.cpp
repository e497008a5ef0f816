// The incoming-call window beside a real desktop notice: the program runs on a virtual X
// display of the test's own with a window manager (openbox), a private session bus and a
// notification daemon (dunst), each started here and stopped by its PID. A call rings while
// the main window is in the background, so the notice shows; the window must lie inside the
// screen and clear of the notice, so that YES and NO can be seen and clicked, and the keys
// the user types must reach it.
#include "support/program_hook.h"
#include "support/wait.h"
#include "support/x_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

using plx::test::waitUntil;

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "dunst", "dbus-daemon", "dbus-send", "xwininfo", "xprop", "xdotool"})
            if (QProcess::execute("sh", {"-c", QString("command -v %1 >/dev/null").arg(tool)}) != 0)
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(plx::test::prepareHome(home.path()));
        QDir(home.path()).mkpath("work");
        QDir(home.path()).mkpath("config/parlix");

        ASSERT_TRUE(screen.start(kScreenWidth, kScreenHeight)) << "Xvfb gave no display";
        display = screen.name();

        bus = start("dbus-daemon", {"--session", "--print-address", "--nofork", "--nopidfile"});
        ASSERT_TRUE(waitUntil([&] { return bus->canReadLine() || (bus->waitForReadyRead(100) && bus->canReadLine()); }, 10000, 100));
        busAddress = QString::fromLatin1(bus->readLine()).trimmed();

        wm = start("openbox", {"--sm-disable"});
        ASSERT_TRUE(waitUntil([&] { return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 10000, 100));
        notices = start("dunst", {});
        ASSERT_TRUE(waitUntil([&] {
            return tool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"})
                .contains("boolean true");
        }, 10000, 100)) << "dunst did not take the notification service";

        directory = std::make_unique<QProcess>();
        directory->setProcessChannelMode(QProcess::MergedChannels);
        directory->start(qEnvironmentVariable("PLX_DIRECTORY_SERVER"), {"--listen", "127.0.0.1:2010"});
        ASSERT_TRUE(directory->waitForStarted(5000));
    }

    void TearDown() override {
        for (auto* p : {&program, &directory, &notices, &wm, &bus}) {
            if (!*p || (*p)->state() == QProcess::NotRunning) continue;
            (*p)->terminate();  // SIGTERM to its own PID
            if (!(*p)->waitForFinished(5000)) {
                (*p)->kill();
                (*p)->waitForFinished(2000);
            }
        }
        screen.stop();
    }

    QProcessEnvironment desktopEnvironment() const {
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        env.insert("DISPLAY", display);
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name)) env.insert(name, qEnvironmentVariable(name));
        return env;
    }

    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(desktopEnvironment());
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000)) << program.toStdString();
        return p;
    }

    QString tool(const QString& program, const QStringList& args) const {
        return plx::test::toolOutput(program, args, desktopEnvironment());
    }

    // Where a mapped top-level window of the display is, with the window manager's frame.
    std::optional<QRect> shownWindow(const QString& name) const {
        const QString tree = tool("xwininfo", {"-root", "-tree"});
        static const QRegularExpression line(R"re(^\s*(0x[0-9a-f]+) "(.*)":)re");
        for (const QString& l : tree.split('\n')) {
            const auto m = line.match(l);
            if (!m.hasMatch() || m.captured(2) != name) continue;
            const QString info = tool("xwininfo", {"-id", m.captured(1)});
            if (!info.contains("Map State: IsViewable")) continue;
            const auto number = [&](const char* key) {
                const QRegularExpression re(QString(key) + R"(:\s*(-?\d+))");
                return re.match(info).captured(1).toInt();
            };
            QRect r(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
            // left, right, top, bottom of the frame the window manager drew around it
            const QString extents = tool("xprop", {"-id", m.captured(1), "_NET_FRAME_EXTENTS"});
            static const QRegularExpression four(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))");
            if (const auto e = four.match(extents); e.hasMatch())
                r.adjust(-e.captured(1).toInt(), -e.captured(3).toInt(), e.captured(2).toInt(), e.captured(4).toInt());
            return r;
        }
        return std::nullopt;
    }

    QTemporaryDir home;
    plx::test::XDisplay screen;
    QString display, busAddress;
    std::unique_ptr<QProcess> bus, wm, notices, directory, program;
};

TEST_F(Desktop, IncomingCallWindowStaysClearOfTheNotice) {
    QFile ini(home.path() + "/config/parlix/plx.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Personal]\r\nName=Bob\r\nEMail=bob@example.org\r\nLocation=Paris\r\nComment=x\r\nShowOnList=True\r\n"
              "DirAddress=127.0.0.1\r\nDirPort=2010\r\n[Calling]\r\nAutoAccept=False\r\nAutoDecTime= 60\r\n"
              "[Network]\r\nOpenRouterPorts=False\r\n");
    ini.close();
    const QString driver = home.path() + "/driver";
    QProcessEnvironment env = desktopEnvironment();
    plx::test::addProgramEnvironment(env, home.path(), driver, "none");
    env.insert("QT_QPA_PLATFORM", "xcb");
    program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(home.path() + "/work");
    program->start(qEnvironmentVariable("PLX_PARLIX20"), {});
    ASSERT_TRUE(program->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return plx::test::hookCommand(driver, "visible frmMain").trimmed() == "OK 1"; }, 20000, 100));
    // The user is elsewhere: the main window in the background, so the call is also noticed.
    tool("xdotool", {"search", "--name", "^Parlix$", "windowminimize"});
    QTest::qWait(500);

    QTcpSocket caller;
    caller.connectToHost("127.0.0.1", 2000);
    ASSERT_TRUE(caller.waitForConnected(5000));
    caller.write("RQC;Ann;Boston;9:05;");
    ASSERT_TRUE(caller.waitForBytesWritten(5000));

    std::optional<QRect> window, notice;
    ASSERT_TRUE(waitUntil([&] {
        window = shownWindow("Parlix Incoming Call...");
        notice = shownWindow("Dunst");
        return window && notice;
    }, 10000, 100)) << "window shown: " << window.has_value() << ", notice shown: " << notice.has_value();
    QTest::qWait(500);  // the window manager's placement settled
    window = shownWindow("Parlix Incoming Call...");
    notice = shownWindow("Dunst");
    ASSERT_TRUE(window && notice);
    const auto text = [](const QRect& r) {
        return QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    };
    EXPECT_FALSE(window->intersects(*notice)) << "window " << text(*window) << ", notice " << text(*notice);
    EXPECT_TRUE(QRect(0, 0, kScreenWidth, kScreenHeight).contains(*window)) << text(*window);
    EXPECT_GE(window->right(), kScreenWidth - 40) << "still at the right of the screen: " << text(*window);

    // The keyboard as a user meets it, typing into whatever window is active: the ring leaves
    // the call window active, Tab twice reaches the check box and Escape declines; the next
    // ring puts the keyboard on YES again, so Space answers and ticks nothing.
    const auto activeWindow = [&] { return tool("xdotool", {"getactivewindow", "getwindowname"}).trimmed(); };
    const auto keys = [&](const QStringList& names) { tool("xdotool", QStringList{"key", "--delay", "100"} + names); };
    QByteArray heard;
    const auto hears = [&](QTcpSocket& s, const QByteArray& text) {
        return waitUntil([&] { heard += s.readAll(); return heard.contains(text); }, 5000, 100);
    };
    EXPECT_EQ(activeWindow().toStdString(), "Parlix Incoming Call...");
    keys({"Tab", "Tab", "Escape"});
    EXPECT_TRUE(hears(caller, "RRS;NO;")) << heard.toStdString();
    caller.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return shownWindow("Parlix Incoming Call...") == std::nullopt; }, 5000, 100));

    QTcpSocket second;
    second.connectToHost("127.0.0.1", 2000);
    ASSERT_TRUE(second.waitForConnected(5000));
    second.write("RQC;Ann;Boston;9:06;");
    ASSERT_TRUE(waitUntil([&] { return shownWindow("Parlix Incoming Call...").has_value(); }, 10000, 100));
    QTest::qWait(300);
    heard.clear();
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == "Parlix Incoming Call..."; }, 3000, 100)) << activeWindow().toStdString();
    keys({"space"});
    EXPECT_TRUE(hears(second, "RRS;YES;Bob;Paris;")) << heard.toStdString();
    EXPECT_EQ(plx::test::hookCommand(driver, "visible frmCallIn").trimmed(), "OK 0");
    second.disconnectFromHost();
    QTest::qWait(500);

    // A caller who gives up: the window and the notice both go, at once.
    QTcpSocket third;
    third.connectToHost("127.0.0.1", 2000);
    ASSERT_TRUE(third.waitForConnected(5000));
    third.write("RQC;Ann;Boston;9:07;");
    ASSERT_TRUE(waitUntil([&] { return shownWindow("Parlix Incoming Call...") && shownWindow("Dunst"); }, 10000, 100));
    third.disconnectFromHost();
    EXPECT_TRUE(waitUntil([&] { return !shownWindow("Parlix Incoming Call...") && !shownWindow("Dunst"); }, 3000, 100))
        << "window shown: " << shownWindow("Parlix Incoming Call...").has_value()
        << ", notice shown: " << shownWindow("Dunst").has_value();
}

}  // namespace
