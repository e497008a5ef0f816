// The port mapper without any router: it gives up within seconds, off the window thread,
// and says why. (The real router is in tests/e2e.) Runs in a private network namespace, so
// its discovery goes nowhere.
#include "platform/port_mapper.h"
#include "platform/ssdp_reply.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace plx::tcp;

TEST(PortMapper, WithoutAGatewayItRefusesQuicklyAndNeverBlocks) {
    PortMapper mapper({2000, 2001});
    std::vector<PortMapping> seen;
    QObject::connect(&mapper, &PortMapper::mappingChanged, [&](const PortMapping& m) { seen.push_back(m); });
    QElapsedTimer clock;
    clock.start();
    mapper.start();
    EXPECT_LT(clock.elapsed(), 200) << "start() must not wait for the router";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 10000));
    std::printf("no gateway: refused after %lld ms: %s\n", static_cast<long long>(clock.elapsed()),
                seen.front().reason.c_str());
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_FALSE(seen.front().mapped);
    EXPECT_FALSE(seen.front().reason.empty());
    clock.restart();
    mapper.stop();
    EXPECT_LT(clock.elapsed(), 1000) << "stop() wakes the sleeping worker";
    EXPECT_EQ(seen.size(), 1u);
}

TEST(PortMapper, PrivateOutsideAddresses) {
    for (const char* a : {"10.0.0.2", "172.16.0.1", "172.31.255.255", "192.168.1.1", "100.64.0.1", "169.254.1.1",
                          "127.0.0.1"})
        EXPECT_TRUE(isPrivateIPv4(a)) << a;
    for (const char* a : {"198.51.100.7", "172.32.0.1", "100.128.0.1", "8.8.8.8", "", "2001:db8::1", "junk"})
        EXPECT_FALSE(isPrivateIPv4(a)) << a;
}

TEST(PortMapper, SsdpReplyLocation) {
    const struct {
        const char* reply;
        const char* location;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nST: x\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n",
         "http://192.168.1.1:5000/rootDesc.xml"},
        {"HTTP/1.1 200 OK\r\nlocation:http://10.0.0.1/d.xml  \r\n\r\n", "http://10.0.0.1/d.xml"},
        {"HTTP/1.1 200 OK\nLocation: \thttp://10.0.0.1/d.xml\n", "http://10.0.0.1/d.xml"},
        {"HTTP/1.1 404 Not Found\r\nLOCATION: http://10.0.0.1/d.xml\r\n\r\n", ""},
        {"NOTIFY * HTTP/1.1\r\nLOCATION: http://10.0.0.1/d.xml\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\n\r\nLOCATION: http://10.0.0.1/d.xml\r\n", ""},  // in the body
        {"HTTP/1.1 200 OK\r\nST: x\r\n\r\n", ""},
        {"HTTP/1.1 200", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ssdpLocation(c.reply), c.location) << c.reply;
}

TEST(PortMapper, OnlyAUrlOnTheAnsweringAddressIsFollowed) {
    const struct {
        const char* url;
        bool follows;
    } cases[] = {
        {"http://192.168.1.1:5000/rootDesc.xml", true},
        {"http://192.168.1.1/rootDesc.xml", true},
        {"http://192.168.1.1:5000", true},
        {"HTTP://192.168.1.1:5000/rootDesc.xml", true},
        {"http://127.0.0.1:2010/rootDesc.xml", false},
        {"http://192.168.1.10:5000/rootDesc.xml", false},
        {"http://192.168.1.1.example.org/rootDesc.xml", false},
        {"http://192.168.1.1@127.0.0.1:2010/rootDesc.xml", false},
        {"http://192.168.1.1:5000@127.0.0.1/rootDesc.xml", false},
        {"http://192.168.1.1:50x0/rootDesc.xml", false},
        {"http://192.168.1.1:/rootDesc.xml", false},
        {"http://192.168.1.1:123456/rootDesc.xml", false},
        {"http://192.168.001.001:5000/rootDesc.xml", false},  // not as the address is written
        {"http://192.168.1.1:5000/a b", false},
        {"https://192.168.1.1:5000/rootDesc.xml", false},
        {"ftp://192.168.1.1/rootDesc.xml", false},
        {"//192.168.1.1/rootDesc.xml", false},
        {"http://[::1]:5000/rootDesc.xml", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(urlOnHost(c.url, "192.168.1.1"), c.follows) << c.url;
    EXPECT_FALSE(urlOnHost("http://192.168.1.1/", ""));
    EXPECT_FALSE(urlOnHost(std::string("http://192.168.1.1\0@127.0.0.1/", 31), "192.168.1.1"));
}

}  // namespace
