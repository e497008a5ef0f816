// Calls between two real copies over links that fail the way real ones do: a partition in
// the middle of a call, random packet loss, and long, jittery delay.
#include "e2e/net_rig.h"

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

}  // namespace
