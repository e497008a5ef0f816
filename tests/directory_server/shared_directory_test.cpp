// Two server instances sharing one directory through a real redis-server on loopback:
// users of one are listed and found on the other, and vanish when they or it go; without
// Redis each keeps serving its own users and rejoins when it is back.
#include "server_process.h"

#include <gtest/gtest.h>

#include <memory>

using namespace plx::test;

namespace {

constexpr int kRedisPort = 6391;

std::unique_ptr<Process> startRedis() {
    auto redis = std::make_unique<Process>(
        "/usr/bin/redis-server",
        std::vector<std::string>{"--port", std::to_string(kRedisPort), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                                 "no", "--dir", "/tmp"},
        tempPath("redis.log"));
    return redis;
}

std::unique_ptr<Process> startInstance(int port, const std::string& name) {
    return std::make_unique<Process>(
        programPath(),
        std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port), "--registry",
                                 "redis://127.0.0.1:" + std::to_string(kRedisPort), "--registry-ttl", "2"},
        tempPath(name));
}

std::string ask(Client& c, const std::string& request) {
    if (!c.send(request)) return {};
    return c.next();
}

struct SharedDirectoryTest : ::testing::Test {
    std::unique_ptr<Process> redis, one, two;
    void SetUp() override {
        if (::access("/usr/bin/redis-server", X_OK) != 0) GTEST_SKIP() << "redis-server is not installed";
        redis = startRedis();
        ASSERT_TRUE(listening(kRedisPort));
        one = startInstance(2031, "one.log");
        two = startInstance(2032, "two.log");
        ASSERT_TRUE(listening(2031));
        ASSERT_TRUE(listening(2032));
        ASSERT_TRUE(eventually([&] { return joined(*one) && joined(*two); })) << one->log() << two->log();
    }
    static bool joined(Process& p) { return p.log().find("joined the shared registry") != std::string::npos; }
    static std::unique_ptr<Client> user(int port, const std::string& name) {
        auto c = std::make_unique<Client>(port);
        EXPECT_EQ(ask(*c, loginMessage(name, name + "@example.org", name + "town")).substr(0, 4), "VCL;");
        return c;
    }
};

}  // namespace

TEST_F(SharedDirectoryTest, UsersOfOneInstanceAreListedAndFoundOnTheOther) {
    auto ann = user(2031, "Ann");
    auto bob = user(2032, "Bob");
    Client look(2032);
    ASSERT_TRUE(look.send(loginMessage("Cy", "cy@example.org", "Cytown", false)));
    ASSERT_EQ(look.next().substr(0, 4), "VCL;");
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>"; }));
    EXPECT_TRUE(eventually([&] {
        return ask(look, "LS1<ET>") == "LS1;0003;0002;Bob;Bobtown;127.0.0.1;;Ann;Anntown;127.0.0.1;;<ET>";
    })) << ask(look, "LS1<ET>");
    EXPECT_TRUE(eventually([&] { return ask(*ann, "GEM;bob@example.org;<ET>") == "GER;bob@example.org;Bob;Bobtown;127.0.0.1;<ET>"; }));

    // Log-out: gone from the other instance.
    ann->close();
    const auto loggedOut = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - loggedOut, std::chrono::seconds(30));

    // kill -9 of instance one: its users vanish with its time-to-live.
    auto dan = user(2031, "Dan");
    ASSERT_TRUE(eventually([&] { return ask(look, "GEM;dan@example.org;<ET>") != "GER;dan@example.org;;;0.0.0.0;<ET>"; }));
    one->kill(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;dan@example.org;<ET>") == "GER;dan@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(30));
    EXPECT_EQ(ask(look, "LS1<ET>"), "LS1;0002;0001;Bob;Bobtown;127.0.0.1;;<ET>");
}

TEST_F(SharedDirectoryTest, WithoutRedisEachServesItsOwnAndRejoinsWhenItIsBack) {
    auto ann = user(2031, "Ann");
    auto bob = user(2032, "Bob");
    ASSERT_TRUE(eventually([&] { return ask(*bob, "GEM;ann@example.org;<ET>").find("Anntown") != std::string::npos; }));

    redis->kill(SIGKILL);
    ASSERT_TRUE(eventually([&] { return one->log().find("unreachable") != std::string::npos; }));
    // Both keep serving their own users for as long as Redis is away.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(ask(*ann, "GEM;ann@example.org;<ET>"), "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>");
    EXPECT_EQ(ask(*bob, "LS1<ET>"), "LS1;0001;0001;Bob;Bobtown;127.0.0.1;;<ET>");
    auto cy = user(2032, "Cy");  // logs in while Redis is away
    EXPECT_TRUE(one->running());
    EXPECT_TRUE(two->running());
    for (Process* p : {one.get(), two.get()}) {
        const std::string log = p->log();
        const auto first = log.find("unreachable");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("unreachable", first + 1), std::string::npos) << "the fault is logged once:\n" << log;
    }

    redis = startRedis();
    ASSERT_TRUE(listening(kRedisPort));
    EXPECT_TRUE(eventually([&] {
        return one->log().find("rejoined") != std::string::npos && two->log().find("rejoined") != std::string::npos;
    }, std::chrono::seconds(10)));
    // What each held alone is shared again, including Cy who came while Redis was away.
    EXPECT_TRUE(eventually([&] {
        return ask(*ann, "GEM;cy@example.org;<ET>") == "GER;cy@example.org;Cy;Cytown;127.0.0.1;<ET>" &&
               ask(*bob, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>";
    }, std::chrono::seconds(10)));
}

TEST_F(SharedDirectoryTest, AStoppedInstanceWithdrawsItsUsersAtOnce) {
    auto ann = user(2031, "Ann");
    Client look(2032);
    ASSERT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>").find("Anntown") != std::string::npos; }));
    one->kill(SIGTERM);
    EXPECT_EQ(one->wait(), 0);
    // Well before the time-to-live could run out.
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::milliseconds(1500)));
}
