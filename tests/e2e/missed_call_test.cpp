// Two real copies in namespaces of their own: A calls B, who does not answer at once, and A
// gives up (Cancel, then a copy that dies). B's incoming-call window goes at once, its log
// holds a missed call, and no auto-decline follows for a caller who has gone.
#include "net_rig.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>

namespace {

using plx::e2e::waitUntil;

const QString kAddressA = "10.78.0.1";
const QString kAddressB = "10.78.0.2";

class MissedCall : public plx::e2e::NetRig {
protected:
    void SetUp() override {
        makeNetwork(kAddressA, kAddressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        startServer();
        if (HasFatalFailure()) return;
        a = makeCopy("a", nsA, "Ann", "Boston", false, kAddressA, kAddressA);
        b = makeCopy("b", nsB, "Bob", "Paris", false, kAddressA, kAddressB);
        for (const plx::e2e::Copy* c : {&a, &b}) {
            ASSERT_TRUE(c->process->waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000, 100))
                << c->name.toStdString();
        }
    }

    // A calls B by address; B rings.
    void ring(int count) {
        ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000, 100));
        ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
        ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
        ASSERT_TRUE(b.logHas("Received Call from Ann, Boston " + kAddressA, count)) << b.log().toStdString();
        ASSERT_TRUE(waitUntil([&] { return b.drive("visible frmCallIn") == "1"; }, 5000, 50));
    }

    // B's window goes soon after the caller left, and the log says the call was missed.
    void expectMissed(int count) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(waitUntil([&] { return b.drive("visible frmCallIn") == "0"; }, 3000, 50))
            << "still ringing for a caller who left";
        EXPECT_TRUE(b.logHas("Missed call from Ann, Boston " + kAddressA, count, 3000)) << b.log().toStdString();
    }
};

}  // namespace

TEST_F(MissedCall, CalleeWithdrawsTheCallWhenTheCallerGivesUp) {
    QElapsedTimer sinceLastRing;

    // A cancels in the status window before B answers.
    ring(1);
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmConStatus") == "1"; }, 5000, 50));
    ASSERT_EQ(a.drive("click frmConStatus/cmdCancel"), "");
    expectMissed(1);

    // A rings again and its program dies.
    ring(2);
    sinceLastRing.start();
    a.process->kill();  // SIGKILL to A's own process
    ASSERT_TRUE(a.process->waitForFinished(5000));
    expectMissed(2);

    // Past B's auto-decline time (20 s) nothing is declined: nobody was left to decline.
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 21500 - sinceLastRing.elapsed())));
    const QString log = b.log();
    EXPECT_FALSE(log.contains("Auto-Declined")) << log.toStdString();
    EXPECT_EQ(log.count("Missed call from "), 2) << log.toStdString();
    EXPECT_EQ(b.drive("visible frmCallIn"), "0");

    // B still answers the next caller: a copy of A started again.
    a = makeCopy("a", nsA, "Ann", "Boston", false, kAddressA, kAddressA);
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmMain") == "1"; }, 20000, 100));
    ring(3);
    ASSERT_EQ(b.drive("click frmCallIn/cmdCallYes"), "");
    EXPECT_TRUE(a.logHas("Placed call to " + kAddressB, 1, 15000)) << a.log().toStdString();
}
