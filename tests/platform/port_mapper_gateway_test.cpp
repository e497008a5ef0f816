// The port mapper against a home router of the test's own: the computer in one namespace,
// the fake gateway in another, joined by a veth pair. The gateway's SSDP replies name
// description URLs on its own address or elsewhere, and recorders stand where "elsewhere"
// points; its NAT-PMP side grants less than asked. Needs root for the namespaces.
#include "e2e/net_rig.h"
#include "platform/port_mapper.h"
#include "support/fake_gateway.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using plx::e2e::InNamespace;
using plx::e2e::run;
using plx::tcp::PortMapper;
using plx::tcp::PortMapping;
using plx::test::FakeGateway;
using plx::test::HttpRecorder;

const QHostAddress kHome("192.168.77.20");
const QHostAddress kRouter("192.168.77.1");
const QHostAddress kNeighbour("192.168.77.2");  // another host on the same network

class GatewayNet : public ::testing::Test {
protected:
    QString tag = QString::number(getpid());
    QString nsH = "plxgH" + tag, nsR = "plxgR" + tag, lan = "gr" + tag;
    std::vector<QString> namespaces;
    InNamespace inside;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        for (const QString& ns : {nsH, nsR}) {
            if (!run({"ip", "netns", "add", ns})) GTEST_SKIP() << "ip netns is not available";
            namespaces.push_back(ns);
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", "lo", "up"}));
        }
        const QString home = "gh" + tag;
        ASSERT_TRUE(run({"ip", "link", "add", home, "netns", nsH, "type", "veth", "peer", "name", lan, "netns", nsR}));
        for (const auto& [ns, dev, address] :
             {std::tuple{nsH, home, kHome}, std::tuple{nsR, lan, kRouter}, std::tuple{nsR, lan, kNeighbour}})
            ASSERT_TRUE(run({"ip", "-n", ns, "addr", "add", address.toString() + "/24", "dev", dev}));
        for (const auto& [ns, dev] : {std::pair{nsH, home}, std::pair{nsR, lan}})
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", dev, "up"}));
        ASSERT_TRUE(run({"ip", "-n", nsH, "route", "add", "default", "via", kRouter.toString()}));
    }

    void TearDown() override {
        inside.leave();
        for (const QString& ns : namespaces) run({"ip", "netns", "del", ns});
    }

    FakeGateway::Options gatewayOptions() const {
        FakeGateway::Options o;
        o.address = kRouter;
        o.lanInterface = lan;
        return o;
    }

    // Starts the mapper in the home namespace (its worker is born there) and waits for
    // its first report; the mapper keeps running until the caller stops it.
    PortMapping firstReport(PortMapper& mapper) {
        std::vector<PortMapping> seen;
        const auto c =
            QObject::connect(&mapper, &PortMapper::mappingChanged, [&](const PortMapping& m) { seen.push_back(m); });
        EXPECT_TRUE(inside.enter(nsH));
        mapper.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 15000)) << "the mapper never reported";
        QObject::disconnect(c);
        return seen.empty() ? PortMapping{} : seen.front();
    }
};

TEST_F(GatewayNet, DiscoveryFollowsOnlyADescriptionOnTheAddressThatAnswered) {
    struct Case {
        const char* what;
        QString location, urlBase;
        bool followed;  // the gateway's own description is fetched
    };
    const QString own = "http://" + kRouter.toString() + ":5000/rootDesc.xml";
    const Case cases[] = {
        {"its own address", own, "", true},
        {"the home computer's loopback", "http://127.0.0.1:2010/rootDesc.xml", "", false},
        {"another host of the network", "http://" + kNeighbour.toString() + ":2010/rootDesc.xml", "", false},
        {"its own address as a user part", "http://" + kRouter.toString() + "@127.0.0.1:2010/rootDesc.xml", "", false},
        {"its own address, but a control point elsewhere", own, "http://127.0.0.1:2010/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(inside.enter(nsR));
        FakeGateway::Options o = gatewayOptions();
        o.location = c.location;
        o.urlBase = c.urlBase;
        FakeGateway gateway(o);
        HttpRecorder neighbour(kNeighbour, 2010);
        ASSERT_TRUE(inside.enter(nsH));
        HttpRecorder loopback(QHostAddress::LocalHost, 2010);
        ASSERT_TRUE(gateway.ready() && neighbour.listening() && loopback.listening());

        PortMapper mapper({2000, 2001});
        const PortMapping m = firstReport(mapper);
        mapper.stop();
        EXPECT_GT(gateway.searches(), 0) << "the search never reached the gateway";
        EXPECT_EQ(gateway.http().requests().contains("GET /rootDesc.xml"), c.followed)
            << gateway.http().requests().join(", ").toStdString();
        EXPECT_EQ(loopback.connections(), 0) << loopback.requests().join(", ").toStdString();
        EXPECT_EQ(neighbour.connections(), 0) << neighbour.requests().join(", ").toStdString();
        if (!c.urlBase.isEmpty()) {
            EXPECT_EQ(gateway.http().requests().join(", ").toStdString(), "GET /rootDesc.xml")
                << "nothing is posted anywhere";
        }
        EXPECT_FALSE(m.mapped);  // nothing here maps
    }
}

TEST_F(GatewayNet, NatPmpMappingIsRenewedAtHalfTheLifetimeTheRouterGranted) {
    constexpr quint32 kGranted = 4;  // far below the hour asked for
    ASSERT_TRUE(inside.enter(nsR));
    FakeGateway::Options o = gatewayOptions();
    o.natPmp = true;
    o.grantSeconds = kGranted;
    FakeGateway gateway(o);
    ASSERT_TRUE(gateway.ready());

    PortMapper mapper({2000, 2001});
    const PortMapping m = firstReport(mapper);
    ASSERT_TRUE(m.mapped) << m.reason;
    EXPECT_EQ(m.method, "NAT-PMP");
    EXPECT_EQ(m.outsideAddress, "10.99.0.1");
    for (quint16 port : {quint16(2000), quint16(2001)}) {
        SCOPED_TRACE(port);
        ASSERT_FALSE(gateway.mappings(port).empty());
        EXPECT_EQ(gateway.mappings(port).front().lifetime, quint32(PortMapper::kLeaseSeconds));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.mappings(port).size() >= 2; }, 3 * kGranted * 1000))
            << "the mapping was not renewed";
        const auto requests = gateway.mappings(port);
        const qint64 gap = requests[1].atMs - requests[0].atMs;
        std::printf("port %u: granted %u s, renewed after %lld ms\n", port, kGranted, static_cast<long long>(gap));
        EXPECT_LT(gap, qint64(kGranted) * 1000) << "the mapping lapsed before it was renewed";
        EXPECT_GE(gap, qint64(kGranted) * 1000 / 4) << "renewed long before half the lifetime";
    }
    // The removals wait in the gateway's socket while stop() waits for the worker.
    mapper.stop();
    for (quint16 port : {quint16(2000), quint16(2001)}) {
        const auto removed = [&] {
            return std::any_of(gateway.pmpRequests().begin(), gateway.pmpRequests().end(),
                               [&](const auto& r) { return r.op == 2 && r.port == port && r.lifetime == 0; });
        };
        EXPECT_TRUE(QTest::qWaitFor(removed, 2000)) << "port " << port << " was left mapped at stop";
    }
}

}  // namespace
