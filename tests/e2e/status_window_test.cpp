// The caller's "Connecting..." window on a real display (Xvfb with the openbox window
// manager, both started and stopped here by PID): with the Log window open over the same
// centre of the screen, the window is shown on the screen at once, and a real click on its
// Cancel ends the call. Copy A draws on the display; B, the callee, answers nothing.
#include "net_rig.h"
#include "support/x_display.h"

#include <gtest/gtest.h>

namespace {

using plx::e2e::CopySpec;
using plx::e2e::have;
using plx::e2e::run;
using plx::e2e::waitUntil;

const QString kAddressA = "10.77.0.1";
const QString kAddressB = "10.77.0.2";

class StatusWindowOnDisplay : public plx::e2e::NetRig {
protected:
    plx::test::XDisplay xserver;
    QProcess windowManager;
    QString display;

    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
        makeNetwork(kAddressA, kAddressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(xserver.start()) << "Xvfb gave no display";
        display = xserver.name();
        QProcessEnvironment env = xserver.environment();
        env.insert("HOME", root.path());
        windowManager.setProcessEnvironment(env);
        windowManager.start("openbox", {});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        QTest::qWait(500);  // the manager takes the screen before the first window maps
    }

    void TearDown() override {
        NetRig::TearDown();
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.kill();
            windowManager.waitForFinished(5000);
        }
        xserver.stop();
    }

    // Clicks the left button at a point of the screen, as the user's mouse would.
    bool clickAt(int x, int y) {
        QProcess p;
        p.setProcessEnvironment(xserver.environment());
        p.start("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
};

TEST_F(StatusWindowOnDisplay, ShownAtOnceOverTheLogWindowAndItsCancelTakesAClick) {
    a = plx::e2e::startCopy(root.path(), {.name = "a", .ns = nsA, .user = "Ann", .location = "Boston",
                                          .address = kAddressA, .sound = CopySpec::Sound::None},
                            [&](const plx::e2e::Copy&, QProcessEnvironment& env) {
                                env.insert("QT_QPA_PLATFORM", "xcb");
                                env.insert("DISPLAY", display);
                            });
    b = plx::e2e::startCopy(root.path(), {.name = "b", .ns = nsB, .user = "Bob", .location = "Paris",
                                          .address = kAddressB, .sound = CopySpec::Sound::None});
    for (const plx::e2e::Copy* c : {&a, &b}) {
        ASSERT_TRUE(c->process->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000, 100)) << c->name.toStdString();
    }

    // The tool windows come up once the main window has its frame (at most half a second
    // later); the Log window opened before them could be covered by them.
    QTest::qWait(1000);
    ASSERT_EQ(a.drive("trigger frmMain/Menu_ViewLog"), "");
    // As below: a caret or focus frame may differ between two looks.
    ASSERT_TRUE(waitUntil([&] { return a.drive("onscreen frmLog").toInt() >= 90; }, 5000, 50))
        << "the Log window shows: " << a.drive("onscreen frmLog").toStdString() << "%";
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmConnect") == "1"; }, 5000, 50));
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");

    // Seen on the screen, all of it but the seconds that may tick between two looks.
    EXPECT_TRUE(waitUntil([&] { return a.drive("onscreen frmConStatus").toInt() >= 90; }, 2000, 50))
        << "what the screen shows of it: " << a.drive("onscreen frmConStatus").toStdString() << "%";
    ASSERT_TRUE(b.logHas("Received Call from Ann, Boston", 1, 10000)) << b.log().toStdString();
    EXPECT_EQ(a.drive("visible frmConStatus"), "1");

    // The user clicks the middle of Cancel where the screen shows it.
    const QStringList where = a.drive("where frmConStatus/cmdCancel").split(' ');
    ASSERT_EQ(where.size(), 4) << where.join(' ').toStdString();
    ASSERT_TRUE(clickAt(where[0].toInt() + where[2].toInt() / 2, where[1].toInt() + where[3].toInt() / 2));
    EXPECT_TRUE(waitUntil([&] { return a.drive("visible frmConStatus") == "0"; }, 3000, 50)) << "Cancel took the click";

    // Whatever B answers now, the call A left does not come up.
    b.drive("click frmCallIn/cmdCallYes");
    QTest::qWait(1500);
    EXPECT_FALSE(a.log().contains("Call Accepted")) << a.log().toStdString();
    EXPECT_FALSE(a.log().contains("Placed call to")) << a.log().toStdString();
}

}  // namespace
