// A first start of the real program on a home network whose router is a fake of the test's
// own (SSDP and NAT-PMP, recording every request): the router is not asked while the
// first-run Options dialog is open, is asked once it closes with "Open ports on my router"
// ticked, and never when the user unticked it there.
#include "e2e/net_rig.h"
#include "support/fake_gateway.h"

namespace {

using plx::e2e::run;
using plx::e2e::waitUntil;
using plx::test::FakeGateway;

const QString kHome = "192.168.78.20";
const QString kRouter = "192.168.78.1";

class FirstRunRouter : public plx::e2e::NetRig {
protected:
    QString nsH = "plxqH" + tag, nsR = "plxqR" + tag, lan = "qr" + tag;
    std::unique_ptr<FakeGateway> gateway;

    void makeHome() {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        for (const QString& ns : {nsH, nsR}) {
            addNamespace(ns);
            if (IsSkipped() || HasFatalFailure()) return;
        }
        addLink({nsH, "qh" + tag, {kHome}}, {nsR, lan, {kRouter}});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run({"ip", "-n", nsH, "route", "add", "default", "via", kRouter}));
        ASSERT_TRUE(inside.enter(nsR));
        FakeGateway::Options o;
        o.address = QHostAddress(kRouter);
        o.lanInterface = lan;
        o.natPmp = true;
        gateway = std::make_unique<FakeGateway>(o);
        inside.leave();
        ASSERT_TRUE(gateway->ready());
    }

    void TearDown() override {
        NetRig::TearDown();
        gateway.reset();
    }

    int routerRequests() const { return gateway->searches() + static_cast<int>(gateway->pmpRequests().size()); }

    QByteArray savedSettings() const {
        QFile f(a.dir + "/config/parlix/plx.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(FirstRunRouter, TheRouterWaitsForTheFirstRunDialogAndItsBox) {
    makeHome();
    if (IsSkipped() || HasFatalFailure()) return;
    enum class Then { Untick, KeepTicked, Quit };
    const struct {
        const char* what;
        Then then;
    } cases[] = {
        {"box unticked, then Close", Then::Untick},
        {"box left ticked, then Close", Then::KeepTicked},
        {"the program ends while the dialog is open", Then::Quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = routerRequests();
        // No name, location or e-mail address: the first start.
        a = plx::e2e::startCopy(root.path(), {.name = QString::number(int(c.then)), .ns = nsH, .user = "",
                                              .location = "", .address = kHome, .directory = "", .email = " "});
        ASSERT_TRUE(a.process->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmOptions") == "1"; }, 20000, 100)) << "no first-run dialog";
        // The mapper would have asked within milliseconds of starting; give it seconds.
        QTest::qWait(3000);
        EXPECT_EQ(routerRequests(), before) << "the router was asked while the first-run dialog was open";
        EXPECT_FALSE(a.log().contains("Router")) << a.log().toStdString();

        if (c.then != Then::Quit) {
            for (const auto& [box, text] : {std::pair{"txtName", "Ann"}, std::pair{"txtEmail", "ann@example.org"},
                                            std::pair{"txtLocation", "Home"}})
                ASSERT_EQ(a.drive(QString("settext frmOptions/") + box + " " + text), "");
            if (c.then == Then::Untick) {
                ASSERT_EQ(a.drive("click frmOptions/chkOpenRouterPorts"), "");
            }
            ASSERT_EQ(a.drive("click frmOptions/cmdClose"), "");
            ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmOptions") != "1"; }, 5000, 100)) << "the dialog stayed";
        }
        if (c.then == Then::KeepTicked) {
            EXPECT_TRUE(a.logHas("Router opened ports 2000 and 2001 (NAT-PMP)", 1, 15000)) << a.log().toStdString();
            EXPECT_GT(routerRequests(), before);
        } else if (c.then == Then::Untick) {
            QTest::qWait(6000);  // longer than a whole UPnP and NAT-PMP attempt
            EXPECT_EQ(routerRequests(), before) << "the router was asked although the box was unticked";
            EXPECT_FALSE(a.log().contains("Router")) << a.log().toStdString();
        }
        ::kill(static_cast<pid_t>(a.process->processId()), SIGTERM);
        ASSERT_TRUE(a.process->waitForFinished(15000));
        QTest::qWait(500);  // what the last moments sent has been read
        if (c.then == Then::Quit) {
            EXPECT_EQ(routerRequests(), before) << "the router was asked on the way out";
        } else {
            EXPECT_TRUE(savedSettings().contains(c.then == Then::KeepTicked ? "OpenRouterPorts=True"
                                                                             : "OpenRouterPorts=False"))
                << savedSettings().constData();
        }
    }
}

}  // namespace
