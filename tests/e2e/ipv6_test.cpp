// Two copies and the directory server on an IPv6-only link (ULA addresses): log-in, the own
// address, calls to an IPv6 literal and to a name whose first address does not answer.
#include "e2e/net_rig.h"

#include <cstdio>

namespace {

using plx::e2e::NetRig;
using plx::e2e::waitUntil;

const QString kA = "fd00:78::1";
const QString kB = "fd00:78::2";
const QString kDead = "fd00:78::3";  // on the link, but nobody has it; sorts before B

class Ipv6 : public NetRig {};

TEST_F(Ipv6, LogInAndCallsByLiteralAndByName) {
    makeNetwork(kA, kB, 64);
    if (IsSkipped() || HasFatalFailure()) return;
    hostsFile(nsA, (kDead + " bob.test\n" + kB + " bob.test\n").toUtf8());
    startServer();
    startCopies(kA);
    if (HasFatalFailure()) return;

    // Both log in over IPv6; the server sees the addresses in their standard text form.
    ASSERT_TRUE(waitUntil([&] {
        return serverOutput().contains("log-in of Ann at " + kA.toUtf8()) &&
               serverOutput().contains("log-in of Bob at " + kB.toUtf8());
    }, 20000, 100)) << serverOutput().constData();

    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    EXPECT_EQ(a.drive("text frmConnect/barStatusPanel1").toStdString(), ("Local IP Address: " + kA).toStdString());
    ASSERT_TRUE(waitUntil([&] { return a.drive("text frmConnect/ListView1").contains("Bob|Paris|net"); }, 10000, 100))
        << a.drive("text frmConnect/ListView1").toStdString();

    // By literal.
    ASSERT_TRUE(call(kB, 1));
    EXPECT_TRUE(a.log().contains("Call Accepted from ,  " + kB + ", ")) << a.log().toStdString();
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
    ASSERT_TRUE(a.logHas("Disconnected from " + kB, 1, 5000));
    ASSERT_TRUE(b.logHas("Disconnected from " + kA, 1, 5000));

    // By a name whose first address is dead: the next one is tried within the same wait.
    qint64 setup = -1;
    ASSERT_TRUE(call("bob.test", 2, &setup));
    std::printf("ipv6: call by name (dead address first) up after %lld ms\n", static_cast<long long>(setup));
    EXPECT_GT(setup, 1000) << "the dead address was not tried first";
    ASSERT_EQ(b.drive("trigger frmMain/Menu_FileHangup"), "");
    ASSERT_TRUE(a.logHas("Disconnected from " + kB, 2, 5000));

    // By e-mail address through the directory, which hands out B's IPv6 address.
    ASSERT_TRUE(call("bob@example.org", 3));
}

}  // namespace
