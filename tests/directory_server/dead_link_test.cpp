// Clients whose host vanished without a word: nftables in the test's own namespace drops
// every packet to and from one loopback address, and the server must drop those users
// while an idle client whose host still answers stays listed.
#include "server_process.h"

#include "directory_server/dead_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

using namespace plx::test;

namespace {

bool shell(const std::string& command, const std::string& input = {}) {
    FILE* p = ::popen(command.c_str(), "w");
    if (p == nullptr) return false;
    if (!input.empty()) std::fwrite(input.data(), 1, input.size(), p);
    return ::pclose(p) == 0;
}

std::string output(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return {};
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    ::pclose(p);
    return out;
}

// Everything to and from `address` is dropped while it lives.
class Cut {
public:
    explicit Cut(const std::string& address)
        : ok_(shell("nft -f - 2>&1", "table inet plxlost {\n"
                                     "  chain in { type filter hook input priority 0; ip saddr " + address + " drop; }\n"
                                     "  chain out { type filter hook output priority 0; ip daddr " + address + " drop; }\n"
                                     "}\n")) {}
    ~Cut() {
        if (ok_) shell("nft delete table inet plxlost");
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

std::unique_ptr<Client> loggedIn(int port, const std::string& name, const char* source) {
    auto c = std::make_unique<Client>(port, source);
    EXPECT_TRUE(c->send(loginMessage(name, name + "@example.org", "Town")));
    EXPECT_EQ(c->next().substr(0, 4), "VCL;") << name;
    return c;
}

std::string listed(Client& asker) { return asker.send("LS1<ET>") ? asker.next() : ""; }

}  // namespace

TEST(DeadLinks, UsersWhoseHostVanishedLeaveTheListIdleOnesStay) {
    if (!shell("command -v nft >/dev/null")) GTEST_SKIP() << "nftables is not installed";
    Process server(programPath(), {"--dead-link-timeout", "3", "--max-per-address", "100", "--listen", "127.0.0.1:2030"},
                   tempPath("deadlink.log"));
    ASSERT_TRUE(listening(2030));
    auto ann = loggedIn(2030, "Ann", "127.0.0.1");
    auto sam = loggedIn(2030, "Sam", "127.0.0.2");  // says nothing more, but its host answers
    std::vector<std::unique_ptr<Client>> lost;
    for (int i = 0; i < 20; ++i) lost.push_back(loggedIn(2030, "lost" + std::to_string(i), "127.0.0.3"));
    ASSERT_EQ(listed(*ann).substr(0, 13), "LS1;0022;0022");

    Cut cut("127.0.0.3");
    ASSERT_TRUE(cut.ok()) << "nft refused the rules";
    EXPECT_TRUE(eventually([&] { return listed(*ann).substr(0, 13) == "LS1;0002;0002"; }, std::chrono::seconds(20)))
        << listed(*ann) << server.log();
    ASSERT_TRUE(ann->send("GEM;lost7@example.org;<ET>"));
    EXPECT_EQ(ann->next(), "GER;lost7@example.org;;;0.0.0.0;<ET>");
    // Idle for longer than the time-out again: a host that answers the probes keeps its user.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string list = listed(*ann);
    EXPECT_EQ(list.substr(0, 13), "LS1;0002;0002") << list;
    EXPECT_NE(list.find(";Sam;Town;127.0.0.2;"), std::string::npos) << list;
    const std::string log = server.log();
    std::size_t ended = 0;
    for (auto at = log.find("ended: its host stopped answering"); at != std::string::npos;
         at = log.find("ended: its host stopped answering", at + 1))
        ++ended;
    EXPECT_EQ(ended, 20u) << log;
}

// Without the flag a silent client is probed after 15 s, so one that vanished is gone within
// about 30 s; the kernel shows the probe timer on the server's end of the connection.
TEST(DeadLinks, ByDefaultASilentClientIsProbedWithinFifteenSeconds) {
    if (!shell("command -v ss >/dev/null")) GTEST_SKIP() << "ss is not installed";
    Process server(programPath(), {"--listen", "127.0.0.1:2031"}, tempPath("deadlink_default.log"));
    ASSERT_TRUE(listening(2031));
    auto ann = loggedIn(2031, "Ann", "127.0.0.1");
    const std::string sockets = output("ss -tno state established '( sport = :2031 )'");
    // ss writes the time left as e.g. "1min2sec", "14sec" or "480ms".
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sockets, m, std::regex(R"(timer:\(keepalive,(?:(\d+)min)?(?:(\d+)sec)?(?:(\d+)ms)?,)")))
        << sockets;
    const auto part = [&](int i) { return m[i].matched ? std::stol(m[i]) : 0L; };
    const long ms = part(1) * 60000 + part(2) * 1000 + part(3);
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, 15000) << sockets;
}

// Probing starts at half the limit, and the last probe falls at the limit, where the user
// time-out gives up; the kernel takes whole seconds, at least one.
TEST(DeadLinks, SettingsGiveUpAtTheLimit) {
    struct Case {
        int limitMs, idle, interval, userTimeoutMs;
    } cases[] = {
        {30000, 15, 5, 30000},
        {3000, 1, 1, 3000},
        {120000, 60, 20, 120000},
        {1000, 1, 1, 1000},
        {200, 1, 1, 1000},  // below a second: a second
    };
    for (const Case& c : cases) {
        const auto s = plx::dirsrv::deadLinkSettings(std::chrono::milliseconds(c.limitMs));
        EXPECT_EQ(s.keepIdleSeconds, c.idle) << c.limitMs;
        EXPECT_EQ(s.keepIntervalSeconds, c.interval) << c.limitMs;
        EXPECT_EQ(s.keepProbes, 3) << c.limitMs;
        EXPECT_EQ(s.userTimeoutMs, c.userTimeoutMs) << c.limitMs;
    }
}
