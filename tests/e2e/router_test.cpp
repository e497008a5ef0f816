// A home computer behind a router namespace that does NAT with nftables and runs miniupnpd;
// the peer and the directory server are outside. Without the port mapping the outside
// peer's call to the address the directory hands out fails; with it the call rings, is
// answered and carries chat, speech and picture both ways; at exit the mapping is gone.
#include "e2e/net_rig.h"

#include <QFile>

#include <cstdio>

namespace {

using plx::e2e::Copy;
using plx::e2e::NetRig;
using plx::e2e::run;
using plx::e2e::waitUntil;

// Two /24 networks meet at the router. Moving kHome out of 192.168.1.x also means changing the
// allow rule in miniupnpd.conf, which spells that network out.
const QString kHome = "192.168.1.20";
const QString kRouterLan = "192.168.1.1";
const QString kRouterWan = "10.99.0.1";  // private: the STUN responder lets miniupnpd accept it
const QString kOutside = "10.99.0.2";

// Nothing is built in SetUp: the test body calls makeHome first, then starts the directory server,
// Bob and Ann on top of it.
class HomeRouter : public NetRig {
protected:
    // Linux allows 15 characters for an interface name, and makeHome puts two letters before the
    // tag, so the tag can hold 13 at most.
    QString nsH = "plxrH" + tag, nsR = "plxrR" + tag, nsO = "plxrO" + tag;
    std::unique_ptr<QProcess> miniupnpd, stun;

    // GTEST_SKIP and the ASSERT macros return from this helper alone, so the caller has to test
    // IsSkipped() and HasFatalFailure() before going on.
    void makeHome() {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        for (const char* tool : {"nft", "miniupnpd", "python3"})
            if (!plx::e2e::have(tool)) GTEST_SKIP() << tool << " is not installed";
        for (const QString& ns : {nsH, nsR, nsO}) {
            ASSERT_TRUE(run({"ip", "netns", "add", ns}));
            // Recorded as soon as it exists, so that a later step that fails still leaves the
            // namespace on the list.
            namespaces.push_back(ns);
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", "lo", "up"}));
        }
        const QString h = "rh" + tag, rl = "rl" + tag, rw = "rw" + tag, o = "ro" + tag;
        // Both ends are created straight inside their namespaces. Home and outside share no link,
        // so whatever passes between them crosses the router.
        ASSERT_TRUE(run({"ip", "link", "add", h, "netns", nsH, "type", "veth", "peer", "name", rl, "netns", nsR}));
        ASSERT_TRUE(run({"ip", "link", "add", rw, "netns", nsR, "type", "veth", "peer", "name", o, "netns", nsO}));
        for (const auto& [ns, dev, address] : {std::tuple{nsH, h, kHome}, std::tuple{nsR, rl, kRouterLan},
                                               std::tuple{nsR, rw, kRouterWan}, std::tuple{nsO, o, kOutside}}) {
            ASSERT_TRUE(run({"ip", "-n", ns, "addr", "add", address + "/24", "dev", dev}));
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", dev, "up"}));
        }
        ASSERT_TRUE(run({"ip", "-n", nsH, "route", "add", "default", "via", kRouterLan}));
        // Without forwarding the kernel would pass nothing between the two router interfaces,
        // whatever the nft rules accept.
        ASSERT_TRUE(run({"ip", "netns", "exec", nsR, "sysctl", "-qw", "net.ipv4.ip_forward=1"}));
        // The shipped nft_init.sh does not work here: the router's rules are ours.
        ASSERT_TRUE(run({"ip", "netns", "exec", nsR, "nft", "-f", "-"},
                        ("table inet filter {\n"
                         "  chain forward { type filter hook forward priority 0; policy drop;\n"
                         "    ct state established,related accept; iifname \"" + rl + "\" accept; jump miniupnpd; }\n"
                         "  chain miniupnpd { }\n"
                         "  chain prerouting { type nat hook prerouting priority -100; policy accept;\n"
                         "    jump prerouting_miniupnpd; }\n"
                         "  chain postrouting { type nat hook postrouting priority 100; policy accept;\n"
                         "    jump postrouting_miniupnpd; oifname \"" + rw + "\" masquerade; }\n"
                         "  chain prerouting_miniupnpd { }\n"
                         "  chain postrouting_miniupnpd { }\n"
                         "}\n").toUtf8()));

        stun = std::make_unique<QProcess>();
        stun->setProcessChannelMode(QProcess::ForwardedChannels);
        stun->start("ip", {"netns", "exec", nsO, "python3", qEnvironmentVariable("PLX_STUN_RESPONDER"), kOutside, "3478"});
        ASSERT_TRUE(stun->waitForStarted(5000));
        // waitForStarted tells that the process runs, not that Python has opened its port; the
        // pause gives it time before miniupnpd, which is configured to ask it, starts.
        QTest::qWait(300);

        QFile conf(root.path() + "/miniupnpd.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(("ext_ifname=" + rw + "\nlistening_ip=" + rl +
                    "\nport=5000\nenable_natpmp=yes\nenable_upnp=yes\n"
                    "ext_perform_stun=yes\next_stun_host=" + kOutside + "\next_stun_port=3478\n"
                    "secure_mode=yes\nsystem_uptime=yes\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                    "lease_file=" + root.path() + "/upnp.leases\n"
                    "upnp_table_name=filter\nupnp_nat_table_name=filter\nupnp_forward_chain=miniupnpd\n"
                    "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                    "allow 1024-65535 192.168.1.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n")
                       .toUtf8());
        // Closing flushes the text to disk before the daemon reads it.
        conf.close();
        miniupnpd = std::make_unique<QProcess>();
        miniupnpd->setProcessChannelMode(QProcess::MergedChannels);
        // With -d miniupnpd stays in the foreground, so the QProcess keeps hold of the daemon
        // itself and its messages arrive through the merged channels.
        miniupnpd->start("ip", {"netns", "exec", nsR, "miniupnpd", "-d", "-f", conf.fileName(), "-P",
                                root.path() + "/miniupnpd.pid"});
        ASSERT_TRUE(miniupnpd->waitForStarted(5000));
        // Output is gathered across polls because the awaited message may arrive split between two
        // reads; the whole of it is printed if the wait fails.
        QByteArray log;
        ASSERT_TRUE(waitUntil([&] {
            log += miniupnpd->readAll();
            return log.contains("HTTP listening on port");
        }, 15000, 100)) << log.constData();
    }

    void TearDown() override {
        // Both pointers are still null when makeHome skipped or failed early. The processes are
        // ended before the base class tears down its part.
        for (auto* p : {&miniupnpd, &stun}) {
            if (*p && (*p)->state() != QProcess::NotRunning) {
                (*p)->kill();  // ip netns exec became the program itself: this is its PID
                (*p)->waitForFinished(5000);
            }
        }
        NetRig::TearDown();
    }

    // The router's forwarding rules for the home computer.
    int forwards() {
        QProcess p;
        p.start("ip", {"netns", "exec", nsR, "nft", "list", "table", "inet", "filter"});
        p.waitForFinished(5000);
        // Each mapping appears in the listing as one rule sending traffic to the home address, so
        // two open ports give 2. A listing without output gives 0.
        return static_cast<int>(p.readAllStandardOutput().count(("dnat ip to " + kHome).toUtf8()));
    }

    // Replaces a with a fresh copy, so an earlier one must first be ended with stopAnn. Its
    // ASSERTs return from here alone, and callers check HasFatalFailure().
    void startAnn(bool openPorts) {
        a = makeCopy("a", nsH, "Ann", "Home", true, kOutside, kHome);
        QFile ini(a.dir + "/config/parlix/plx.ini");
        // Append keeps the settings already in the file and puts the [Network] section after them.
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QByteArray("[Network]\r\nOpenRouterPorts=") + (openPorts ? "True" : "False") + "\r\n");
        ini.close();
        ASSERT_TRUE(a.process->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmMain") == "1"; }, 20000, 100));
    }

    // Uses SIGTERM because QProcess::kill sends SIGKILL, which would give the program no chance to
    // hand its port mappings back.
    void stopAnn() {
        ::kill(static_cast<pid_t>(a.process->processId()), SIGTERM);
        ASSERT_TRUE(a.process->waitForFinished(15000));
        // Done after the process has ended, so it cannot write there any more, and none of this
        // run's settings or log stay behind.
        QDir(a.dir).removeRecursively();
    }

    ::testing::AssertionResult bobCallsAnn(int count) {
        if (b.drive("trigger frmMain/Menu_FileCall") != "") return ::testing::AssertionFailure() << "no File, Call";
        b.drive("settext frmConnect/txtConnectID ann@example.org");
        b.drive("click frmConnect/cmdConnect");
        // count is the total of such lines in Bob's log since he started, not those of this call:
        // a second successful call would need 2.
        if (!b.logHas("Placed call to " + kRouterWan, count, 30000))
            return ::testing::AssertionFailure() << "Bob: " << b.log().toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(HomeRouter, MappedPortsLetTheOutsidePeerCallInAndGoAtExit) {
    makeHome();
    if (IsSkipped() || HasFatalFailure()) return;
    server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start("ip", {"netns", "exec", nsO, qEnvironmentVariable("PLX_DIRECTORY_SERVER")});
    ASSERT_TRUE(server->waitForStarted(5000));
    b = makeCopy("b", nsO, "Bob", "Away", false, kOutside, kOutside);
    ASSERT_TRUE(b.process->waitForStarted(5000));

    // Without the mapping: the directory sees the router's address, where nothing listens.
    startAnn(false);
    if (HasFatalFailure()) return;
    // Bob calls by e-mail address, so Ann has to be known to the directory before he tries;
    // otherwise the call could fail for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return serverOutput().contains("log-in of Ann at " + kRouterWan.toUtf8()); }, 20000, 100))
        << serverOutput().constData();
    EXPECT_EQ(forwards(), 0);
    ASSERT_TRUE(waitUntil([&] { return b.drive("visible frmMain") == "1"; }, 20000, 100));
    // The steps are written out because bobCallsAnn expects the call to be placed, and here it has
    // to fail.
    ASSERT_EQ(b.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_EQ(b.drive("settext frmConnect/txtConnectID ann@example.org"), "");
    ASSERT_EQ(b.drive("click frmConnect/cmdConnect"), "");
    EXPECT_TRUE(waitUntil([&] { return b.drive("text frmConStatus/pnlConStatus").contains("Failed"); }, 15000, 100))
        << b.drive("text frmConStatus/pnlConStatus").toStdString();
    // Checked after Bob's side has reported the failure, so the attempt is over by the time Ann's
    // log is read.
    EXPECT_FALSE(a.log().contains("Received Call")) << a.log().toStdString();
    b.drive("click frmConStatus/cmdCancel");
    stopAnn();
    if (HasFatalFailure()) return;

    // With it: the router forwards both ports, the log says so, the dialog shows outside.
    startAnn(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.logHas("Router opened ports 2000 and 2001 (UPnP), outside address " + kRouterWan, 1, 15000))
        << a.log().toStdString();
    EXPECT_TRUE(a.log().contains("The router's outside address " + kRouterWan + " is private")) << a.log().toStdString();
    // One rule each for ports 2000 and 2001.
    EXPECT_EQ(forwards(), 2);
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    EXPECT_EQ(a.drive("text frmConnect/barStatusPanel1").toStdString(),
              ("Local IP Address: " + kHome + " (outside: " + kRouterWan + ")").toStdString());
    // The server's output still holds the log-in from Ann's first run, so the second match is the
    // one that belongs to this run.
    ASSERT_TRUE(waitUntil([&] { return serverOutput().count("log-in of Ann at " + kRouterWan.toUtf8()) >= 2; }, 20000, 100));

    ASSERT_TRUE(bobCallsAnn(1));
    // The mapping rewrites the destination, and masquerading applies to packets leaving by the
    // outside interface, so Ann sees Bob's own address, 10.99.0.2.
    ASSERT_TRUE(a.logHas("Received Call from Bob, Away " + kOutside, 1, 5000)) << a.log().toStdString();
    for (const Copy* c : {&a, &b})  // the first frame drawn hides the logo
        EXPECT_TRUE(waitUntil([&] { return c->drive("visible frmMain/imgParlixLogo") == "0"; }, 10000, 100))
            << c->name.toStdString();
    // The two lines differ, so neither direction's check can be met by the other's text.
    for (const auto& [from, to, line] : {std::tuple{&a, &b, QString("hello from home")},
                                         std::tuple{&b, &a, QString("hello from outside")}}) {
        ASSERT_TRUE(from->say(line));
        EXPECT_TRUE(waitUntil([&] { return to->chat().contains("(you): " + line); }, 5000, 50)) << to->chat().toStdString();
    }

    // Speech both ways: each holds the talk button in turn.
    for (const auto& [talker, listener] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        ASSERT_EQ(talker->drive("rightclick frmMain/i8Button"), "");
        EXPECT_TRUE(waitUntil([&] { return listener->heardSpeech(); }, 15000, 100))
            << "no speech reached " << listener->name.toStdString();
        // The second right click lets the button go before the other side takes its turn.
        ASSERT_EQ(talker->drive("rightclick frmMain/i8Button"), "");
    }

    // At exit the router forgets the ports.
    stopAnn();
    // miniupnpd is still running here, so a count of 0 is not just the result of the router
    // shutting down.
    EXPECT_EQ(forwards(), 0);
}

}  // namespace
