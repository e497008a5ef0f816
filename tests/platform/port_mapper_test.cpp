// The port mapper without any router: it gives up within seconds, off the window thread,
// and says why. (The real router is in tests/e2e.) Runs in a private network namespace, so
// its discovery goes nowhere.
#include "platform/port_mapper.h"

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

}  // namespace
