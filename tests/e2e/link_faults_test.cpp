// Calls between two real copies over links that fail the way real ones do: a partition in
// the middle of a call, random packet loss, and long, jittery delay.
#include "e2e/net_rig.h"

#include <QFileInfo>

#include <cstdio>

namespace {

using plx::e2e::NetRig;
using plx::e2e::waitUntil;

const QString kA = "10.78.0.1";
const QString kB = "10.78.0.2";

// Chat lines both ways and back again: each arrives once, in order.
::testing::AssertionResult chatFlows(const plx::e2e::Copy& from, const plx::e2e::Copy& to, const QString& tag,
                                     int lines) {
    for (int i = 0; i < lines; ++i) {
        const QString line = QString("%1 line %2").arg(tag).arg(i);
        if (!from.say(line)) return ::testing::AssertionFailure() << "could not type " << line.toStdString();
        if (!waitUntil([&] { return to.chat().contains("(you): " + line); }, 10000, 50))
            return ::testing::AssertionFailure() << line.toStdString() << " did not arrive: " << to.chat().toStdString();
    }
    QStringList shown = to.chat().split('\n');
    for (QString& l : shown) l = l.trimmed();
    for (int i = 0; i < lines; ++i) {
        if (shown.count("(you): " + QString("%1 line %2").arg(tag).arg(i)) != 1)
            return ::testing::AssertionFailure() << "line " << i << " not once: " << to.chat().toStdString();
    }
    return ::testing::AssertionSuccess();
}

class LinkFaults : public NetRig {};

TEST_F(LinkFaults, PartitionEndsTheCallOnBothSidesAndANewCallWorksAfterwards) {
    makeNetwork(kA, kB, 24);
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
    startCopies(kA);
    if (HasFatalFailure()) return;

    // The host name resolves to loopback here: the dialog shows the address of the link.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    EXPECT_EQ(a.drive("text frmConnect/barStatusPanel1"), "Local IP Address: " + kA);
    ASSERT_TRUE(call(kB, 1));
    ASSERT_TRUE(chatFlows(a, b, "ann", 2));
    ASSERT_TRUE(chatFlows(b, a, "bob", 2));

    partition(true);
    QElapsedTimer clock;
    clock.start();
    qint64 downA = -1, downB = -1;
    while (clock.elapsed() < 35000 && (downA < 0 || downB < 0)) {
        QTest::qWait(250);
        if (downA < 0 && a.log().contains("Disconnected from " + kB)) downA = clock.elapsed();
        if (downB < 0 && b.log().contains("Disconnected from " + kA)) downB = clock.elapsed();
    }
    std::printf("partition: A tore down after %lld ms, B after %lld ms\n", static_cast<long long>(downA),
                static_cast<long long>(downB));
    ASSERT_GE(downA, 0) << a.log().toStdString();
    ASSERT_GE(downB, 0) << b.log().toStdString();
    EXPECT_LT(downA, 30000);
    EXPECT_LT(downB, 30000);
    // The ordinary tear-down ran: logo back, File, Call enabled again.
    for (const auto* c : {&a, &b}) {
        EXPECT_EQ(c->drive("visible frmMain/imgParlixLogo"), "1") << c->name.toStdString();
        EXPECT_EQ(c->drive("text frmMain/Menu_FileCall"), "&Call") << c->name.toStdString();
    }

    partition(false);
    // B's call-control connection of the dead call is gone too, so the new call is not busy.
    qint64 setup = -1;
    ASSERT_TRUE(call(kB, 2, &setup));
    std::printf("partition: new call up %lld ms after Call\n", static_cast<long long>(setup));
    EXPECT_FALSE(b.log().contains("Sent busy"));
    EXPECT_TRUE(chatFlows(a, b, "again", 2));
}

// 2 % of the packets lost each way for a call of 30 s (a shorter call than a user's: the
// losses still come by the hundred): chat keeps flowing both ways and every line arrives
// once, in order; the call never drops.
TEST_F(LinkFaults, RandomLossKeepsTheCallAndLosesNothing) {
    makeNetwork(kA, kB, 24);
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
    startCopies(kA);
    if (HasFatalFailure()) return;
    loss(2);
    ASSERT_TRUE(call(kB, 1));
    // Ann holds her talk button for the whole call.
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    while (clock.elapsed() < 30000) {
        ASSERT_TRUE(chatFlows(lines % 2 ? a : b, lines % 2 ? b : a, QString("lossy%1").arg(lines), 1));
        ++lines;
        QTest::qWait(400);
    }
    for (const auto* c : {&a, &b}) EXPECT_FALSE(c->log().contains("Disconnected")) << c->log().toStdString();
    // Everything typed arrived, nothing twice.
    int arrived = 0;
    for (int i = 0; i < lines; ++i) {
        const plx::e2e::Copy& to = i % 2 ? b : a;
        arrived += to.chat().count("(you): " + QString("lossy%1 line 0").arg(i)) == 1;
    }
    const long long dropped = lossDropped();
    std::printf("loss: %d chat lines in %lld ms, %d arrived once each; %lld packets dropped on purpose\n", lines,
                static_cast<long long>(clock.elapsed()), arrived, dropped);
    EXPECT_EQ(arrived, lines);
    EXPECT_GT(dropped, 20) << "the loss rules did not bite";
    EXPECT_TRUE(waitUntil([&] { return b.heardSpeech(); }, 15000, 100)) << "no speech reached Bob";
    std::printf("loss: Bob played %lld bytes of sound\n", static_cast<long long>(QFileInfo(b.playback()).size()));
}

// 80 ms +- 40 ms each way through a vde hub and wirefilter: the call is set up well within
// its waits and chat works both ways.
TEST_F(LinkFaults, LongJitteryDelayStillSetsUpAndChats) {
    makeNetwork(kA, kB, 24, 80, 40);
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
    startCopies(kA);
    if (HasFatalFailure()) return;
    qint64 setup = -1;
    ASSERT_TRUE(call(kB, 1, &setup));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(chatFlows(a, b, "slow", 3));
    ASSERT_TRUE(chatFlows(b, a, "slowback", 3));
    std::printf("delay: call up %lld ms after Call; 6 chat lines delivered in %lld ms\n",
                static_cast<long long>(setup), static_cast<long long>(clock.elapsed()));
    EXPECT_LT(setup, 10000) << "set-up should stay well inside the 20 s and 10 s waits";
    EXPECT_GT(setup, 300) << "the delay did not apply: three round trips at least";
}

}  // namespace
