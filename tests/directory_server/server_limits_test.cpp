// The server program under clients that try to exhaust it: one that never reads, silent
// and trickling connections, many connections from one address; and its command line.
#include "server_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace plx::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the server is built as this test is
#else
constexpr bool kSanitized = false;
#endif

struct Server {
    Process process;
    int port;
    Server(int port, std::vector<std::string> args, const std::string& name, const std::vector<std::string>& env = {})
        : process(programPath(), withPort(std::move(args), port), tempPath(name), env), port(port) {}
    static std::vector<std::string> withPort(std::vector<std::string> args, int port) {
        args.push_back("--listen");
        args.push_back("127.0.0.1:" + std::to_string(port));
        args.push_back("--listen");
        args.push_back("127.0.0.2:" + std::to_string(port));
        return args;
    }
};

// Logs a client in and takes the VCL reply off its buffer, so the next message read belongs to the
// caller's own request. The caller must keep the pointer: destroying the client closes its
// connection. The filler lengthens name, location and comment, but not the e-mail address.
std::unique_ptr<Client> loggedIn(int port, const std::string& name, const char* source = nullptr,
                                 const std::string& filler = "") {
    auto c = std::make_unique<Client>(port, source);
    EXPECT_TRUE(c->send(loginMessage(name + filler, name + "@example.org", "Town" + filler, true, filler)));
    EXPECT_EQ(c->next().substr(0, 4), "VCL;") << name;
    return c;
}

}  // namespace

TEST(ServerLimits, NeverReadingClientIsDroppedWhileMemoryStaysBounded) {
    Server server(2020, {"--max-per-address", "100"}, "noread.log");
    ASSERT_TRUE(listening(2020));
    // Sixty users with long fields: each list reply is near the 32 KB a client takes.
    std::vector<std::unique_ptr<Client>> users;
    // Three fields with 190 filler characters each make 60 × 570 = 34,200 characters sent in.
    for (int i = 0; i < 60; ++i) users.push_back(loggedIn(2020, "user" + std::to_string(i), nullptr, std::string(190, 'f')));
    const std::string list = users[0]->send("LS1<ET>") ? users[0]->next() : "";
    ASSERT_GT(list.size(), 30000u);
    // Measured after the users are in and one list has been answered, so the difference taken
    // later comes from the flood. A reading of -1 means no figure was found, and the next line
    // stops the test.
    const long before = server.process.rssKb();
    ASSERT_GT(before, 0);

    Client flood(2020, "127.0.0.2");
    // A small receive buffer makes unread replies pile up on the server's side early instead of in
    // this client's kernel buffer.
    const int small = 4096;
    ::setsockopt(flood.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // 20,000 requests would ask for 640 MB of replies.
    const std::string burst = [] {
        // One burst is 1000 × 7 = 7,000 bytes, so twenty bursts are only 140,000 bytes of
        // requests.
        std::string b;
        for (int i = 0; i < 1000; ++i) b += "LS1<ET>";
        return b;
    }();
    bool sendFailed = false;
    for (int i = 0; i < 20 && !sendFailed; ++i) sendFailed = !flood.send(burst);
    // A failed send is proof enough. If every send was accepted, closedByServer reads what is left
    // until it meets the end of the connection.
    EXPECT_TRUE(sendFailed || flood.closedByServer());
    const long after = server.process.rssKb();
    // The figures are in kB, so the bound is 20 MB, far below the replies asked for.
    EXPECT_LT(after - before, 20 * 1024) << "VmRSS grew from " << before << " to " << after << " kB";
    EXPECT_TRUE(server.process.running());
    // Everyone else is still served.
    ASSERT_TRUE(users[1]->send("LS1<ET>"));
    // The flooding client never logged in, so the list must be the same byte for byte.
    EXPECT_EQ(users[1]->next(), list);
    // The signal makes the server write its counters to the log. That happens some time after kill
    // returns, hence the polling.
    server.process.kill(SIGUSR1);
    EXPECT_TRUE(eventually([&] { return server.process.log().find("dropped 1") != std::string::npos; }))
        << server.process.log();
}

// A refused client that keeps its end open is closed by the server after 2 s. Rounds of
// them from one address must not grow the server once the first round has warmed it up;
// in a sanitizer build LeakSanitizer also looks at what is left when it stops.
TEST(ServerLimits, RefusedConnectionsHeldOpenLeaveNothingBehind) {
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {"too many from the address", {"--max-per-address", "1"},
         "MSG;Too many connections from your address, please try again later.;<ET>"},
        {"directory full", {"--max-clients", "1"}, "BSY;The directory is full, please try again later.;<ET>"},
    };
    constexpr int kRound = 1000, kRounds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Server server(2027, c.args, "refused.log",
                      {"ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0:abort_on_error=0:exitcode=23"});
        ASSERT_TRUE(listening(2027));
        // The probe's place is free once the server has seen it close.
        std::unique_ptr<Client> ann;
        ASSERT_TRUE(eventually([&] {
            ann = std::make_unique<Client>(2027);
            return ann->send(loginMessage("Ann", "ann@example.org", "Town")) && ann->next().substr(0, 4) == "VCL;";
        }));
        const auto round = [&] {
            std::vector<std::unique_ptr<Client>> held;
            for (int i = 0; i < kRound; ++i) held.push_back(std::make_unique<Client>(2027));
            EXPECT_EQ(held.front()->next(), c.told);
            EXPECT_EQ(held.back()->next(), c.told);
            // Past the server's hold; the clients close only afterwards.
            std::this_thread::sleep_for(std::chrono::milliseconds(2600));
        };
        round();
        const long before = server.process.rssKb();
        for (int r = 0; r < kRounds; ++r) round();
        const long after = server.process.rssKb();
        ASSERT_GT(before, 0);
        // The leak this guards against was about 0.4 kB a refusal. The sanitizer's allocator
        // grows on its own; there LeakSanitizer judges instead.
        if (!kSanitized) {
            EXPECT_LT(after - before, kRounds * kRound / 10)
                << "VmRSS " << before << " kB -> " << after << " kB after " << kRounds * kRound << " more refusals";
        }
        std::printf("VmRSS %ld kB after the first %d refusals, %ld kB after %d more\n", before, kRound, after,
                    kRounds * kRound);
        // Every one was refused (the log-in attempts above may add a few).
        server.process.kill(SIGUSR1);
        EXPECT_TRUE(eventually([&] {
            const std::string log = server.process.log();
            const auto at = log.rfind("refusals ");
            return at != std::string::npos && std::stol(log.substr(at + 9)) >= (kRounds + 1) * kRound;
        })) << server.process.log();
        ASSERT_TRUE(ann->send("LS1<ET>"));
        EXPECT_EQ(ann->next(), "LS1;0001;0001;Ann;Town;127.0.0.1;;<ET>");
        server.process.kill(SIGTERM);
        EXPECT_EQ(server.process.wait(std::chrono::milliseconds(20000)), 0) << server.process.log();
        EXPECT_EQ(server.process.log().find("LeakSanitizer"), std::string::npos) << server.process.log();
    }
}

TEST(ServerLimits, ConnectionsThatDoNotLogInAreClosedLoggedInOnesStay) {
    // Half a second keeps the test short; the waits below are measured against it.
    Server server(2021, {"--login-timeout", "0.5"}, "idle.log");
    ASSERT_TRUE(listening(2021));
    Client silent(2021);
    Client trickle(2021);
    Client asker(2021);  // asks without logging in: still not a user
    auto ann = loggedIn(2021, "Ann");
    // Taken after the three connections were opened, so their time began a little earlier. The
    // lower bound below is therefore 400 ms and not the full 500.
    const auto start = std::chrono::steady_clock::now();
    bool trickleClosed = false;
    for (int i = 0; i < 40 && !trickleClosed; ++i) {
        // Single letters never complete a message, so this shows that arriving bytes alone don't
        // extend the time. Each round waits about 50 ms, which gives the loop some two seconds.
        trickleClosed = !trickle.send("L") || trickle.closedByServer(std::chrono::milliseconds(50));
        asker.send("INT<ET>");
    }
    EXPECT_TRUE(trickleClosed);
    EXPECT_TRUE(silent.closedByServer(std::chrono::milliseconds(2000)));
    EXPECT_TRUE(asker.closedByServer(std::chrono::milliseconds(2000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // Ann has now been idle for longer than the log-in time, yet must still get an answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(ann->send("LS1<ET>"));
    EXPECT_EQ(ann->next(), "LS1;0001;0001;Ann;Town;127.0.0.1;;<ET>");
}

// The order matters: the first address is filled to its cap of 3, then the second brings the total
// to 5, so each refusal has one possible cause.
TEST(ServerLimits, PerAddressAndTotalCaps) {
    Server server(2022, {"--max-per-address", "3", "--max-clients", "5"}, "caps.log");
    ASSERT_TRUE(listening(2022));
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) held.push_back(loggedIn(2022, "a" + std::to_string(i)));
    // The fourth from the same address is told and closed; it keeps its directory address (MSG, not BSY).
    Client fourth(2022);
    // Closed without having sent anything. The text that came before the close stays in the
    // client's buffer, where the next line reads it.
    EXPECT_TRUE(fourth.closedByServer());
    EXPECT_EQ(fourth.received(), "MSG;Too many connections from your address, please try again later.;<ET>");
    // Another address is still welcome, up to the total.
    held.push_back(loggedIn(2022, "b0", "127.0.0.2"));
    held.push_back(loggedIn(2022, "b1", "127.0.0.2"));
    // Third from its address, which the cap of 3 would allow, but sixth in all, so the total is
    // what refuses it.
    Client full(2022, "127.0.0.2");
    ASSERT_TRUE(full.send(loginMessage("late", "l@x", "T")));
    EXPECT_TRUE(full.closedByServer());
    EXPECT_EQ(full.received(), "BSY;The directory is full, please try again later.;<ET>");
    server.process.kill(SIGUSR1);
    // The two refusals are the fourth client and the late one; neither is among the 5 clients.
    EXPECT_TRUE(eventually([&] { return server.process.log().find("clients 5, users 5 here and 5 in all, connections 6, log-ins 5, look-ups 0, lists 0, refusals 2") != std::string::npos; }))
        << server.process.log();
    // A freed place can be taken again.
    held[0]->close();
    // A new connection for each try, because a refused one is closed and the server may not have
    // noticed the freed place yet.
    EXPECT_TRUE(eventually([&] {
        Client again(2022);
        again.send(loginMessage("again", "g@x", "T"));
        return again.next().substr(0, 4) == "VCL;";
    }));
}

TEST(ServerProgram, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--help"}, 0, "--max-per-address"},
        {{"--version"}, 0, "plx_directory_server 2.0"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--max-clients", "many"}, 2, "bad value for --max-clients"},
        {{"--listen", "999.1.1.1:2010"}, 2, "bad value for --listen"},
        {{"--registry", "http://x"}, 2, "bad value for --registry"},
        {{"--log-level", "loud"}, 2, "bad value for --log-level"},
        {{"--dead-link-timeout", "0.5"}, 2, "bad value for --dead-link-timeout"},
        {{"70000"}, 2, "not a port"},
        {{"--max-clients"}, 2, "needs a value"},
    };
    for (const Case& c : cases) {
        Process p(programPath(), c.args, tempPath("args.log"));
        EXPECT_EQ(p.wait(), c.status) << c.args[0];
        EXPECT_NE(p.log().find(c.says), std::string::npos) << p.log();
    }
    // --help opens no port.
    Process help(programPath(), {"--help", "2023"}, tempPath("help.log"));
    EXPECT_EQ(help.wait(), 0);
    EXPECT_FALSE(Client(2023).connected());
}

// Both probes must succeed with one --listen option: the first over IPv6, the second over IPv4 to
// the same port.
TEST(ServerProgram, AWildcardV6ListenerAloneTakesV4Too) {
    Process p(programPath(), {"--listen", "[::]:2026"}, tempPath("dual.log"));
    ASSERT_TRUE(listening(2026, "::1"));
    ASSERT_TRUE(listening(2026));
    Client v4(2026);
    ASSERT_TRUE(v4.send(loginMessage("Four", "four@x", "T")));
    EXPECT_EQ(v4.next(), "VCL;127.0.0.1;2026;Primary;<ET>");  // the mapped address shown plainly
}

TEST(ServerProgram, ListensWhereToldOnV4AndV6AndReportsCounters) {
    // Mixes the two ways of giving a value, as a separate argument and after an equals sign.
    Process p(programPath(), {"--listen", "[::1]:2024", "--listen", "127.0.0.1:2025", "--log-level=debug"},
              tempPath("listen.log"));
    ASSERT_TRUE(listening(2025));
    ASSERT_TRUE(listening(2024, "::1"));
    Client v6(2024, nullptr, "::1");
    // Two messages in one send: the server has to split them and answer in order.
    ASSERT_TRUE(v6.send(loginMessage("Six", "six@x", "T") + "GEM;six@x;<ET>"));
    EXPECT_EQ(v6.next(), "VCL;::1;2024;Primary;<ET>");
    EXPECT_EQ(v6.next(), "GER;six@x;Six;T;::1;<ET>");
    Client v4(2025);
    // This client doesn't log in, yet may look up and list. That is why one log-in stands beside
    // two look-ups in the counters below.
    ASSERT_TRUE(v4.send("GEM;six@x;<ET>LS1<ET>"));
    EXPECT_EQ(v4.next(), "GER;six@x;Six;T;::1;<ET>");
    EXPECT_EQ(v4.next(), "LS1;0001;0001;Six;T;::1;;<ET>");
    p.kill(SIGUSR1);
    EXPECT_TRUE(eventually([&] { return p.log().find("log-ins 1, look-ups 2, lists 1") != std::string::npos; })) << p.log();
    p.kill(SIGTERM);
    // A clean stop gives status 0, not 128 plus the signal. The log is read after the exit, so its
    // last line is there.
    EXPECT_EQ(p.wait(), 0);
    const std::string log = p.log();
    EXPECT_NE(log.find("starting version"), std::string::npos);
    EXPECT_NE(log.find("listening on port 2024 ([::1])"), std::string::npos) << log;
    EXPECT_NE(log.find("log-in of Six at ::1"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos);
}
