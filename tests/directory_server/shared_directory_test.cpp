// Two server instances sharing one directory through a real redis-server on loopback:
// users of one are listed and found on the other, and vanish when they or it go; without
// Redis each keeps serving its own users and rejoins when it is back.
#include "server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace plx::test;

namespace {

// Differs from the usual Redis port 6379, so a Redis already on this machine isn't touched. The
// relay takes the next port, 6392.
constexpr int kRedisPort = 6391;

std::unique_ptr<Process> startRedis() {
    auto redis = std::make_unique<Process>(
        "/usr/bin/redis-server",
        std::vector<std::string>{"--port", std::to_string(kRedisPort), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                                 "no", "--dir", "/tmp"},
        tempPath("redis.log"));
    return redis;
}

// A time-to-live of two seconds lets the tests see a dead instance's users expire without a long
// wait. The Redis port may be that of a relay.
std::unique_ptr<Process> startInstance(int port, const std::string& name, int redisPort = kRedisPort) {
    return std::make_unique<Process>(
        programPath(),
        std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port), "--registry",
                                 "redis://127.0.0.1:" + std::to_string(redisPort), "--registry-ttl", "2"},
        tempPath(name));
}

// A relay between one instance and Redis. On demand it holds back Redis's replies on the
// instance's command link (the link that never subscribes) from the next command naming a
// word on, while the event link keeps flowing; it notes what the event link delivered.
class ReplyHolder {
public:
    // The thread starts last, when the listening socket is ready. It also starts when binding
    // failed, so the destructor can join it either way; the test asks ok().
    ReplyHolder(int port, int redisPort) : redisPort_(redisPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(listener_, 8) == 0;
        thread_ = std::thread([this] { run(); });
    }
    ~ReplyHolder() {
        // The thread sees the flag within one poll of 50 ms. It is joined before the sockets are
        // closed, so it can't use a descriptor that is gone.
        stop_ = true;
        thread_.join();
        for (const Pair& p : pairs_) ::close(p.client), ::close(p.server);
        ::close(listener_);
    }
    bool ok() const { return ok_; }
    // Nothing is held at once: holding begins when a later command containing the word passes
    // through.
    void holdAfter(const std::string& word) {
        std::lock_guard lock(m_);
        armed_ = word;
    }
    // True once a held reply is waiting.
    bool holding() {
        // Looks at the held bytes and not at the flag: the flag goes up with the command, when
        // Redis may not have replied yet.
        std::lock_guard lock(m_);
        for (const Pair& p : pairs_)
            if (!p.held.empty()) return true;
        return false;
    }
    void release() {
        // Held through the sending too, so the thread can't pass on a newer reply ahead of the
        // held ones.
        std::lock_guard lock(m_);
        armed_.clear();
        holding_ = false;
        for (Pair& p : pairs_) {
            sendAll(p.client, p.held);
            p.held.clear();
        }
    }
    // Searches all event bytes since the start, so a text split over two reads is still found. It
    // tells that the bytes were sent on, not that the instance has acted on them.
    bool delivered(const std::string& text) {
        std::lock_guard lock(m_);
        return events_.find(text) != std::string::npos;
    }

private:
    struct Pair {
        int client, server;
        // Set by the first SUBSCRIBE and never cleared: the link carries events from then on.
        bool events = false;
        std::string held;
    };
    // Gives up quietly on an error.
    static void sendAll(int fd, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void run() {
        while (!stop_) {
            // Built anew each round because accepted links add to it.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(m_);
                // The listener is entry 0 and pair k has entries 2k + 1 for the client and 2k + 2
                // for the server. Entry 4 leads back to pair (4 - 1) / 2 = 1, and the odd
                // remainder marks its server side.
                for (const Pair& p : pairs_) fds.push_back({p.client, POLLIN, 0}), fds.push_back({p.server, POLLIN, 0});
            }
            // Waits without the lock, so the test can arm, release or ask meanwhile. Pairs are
            // added by this thread alone and not removed while it runs, so the entries still match
            // afterwards.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            std::lock_guard lock(m_);
            // May enlarge pairs_, so it comes before any reference into it is taken. A new pair
            // has no entry yet and is served from the next round on.
            if (fds[0].revents & POLLIN) accept();
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Pair& p = pairs_[(i - 1) / 2];
                const bool fromClient = (i - 1) % 2 == 0;
                char chunk[65536];
                const ssize_t n = ::recv(fromClient ? p.client : p.server, chunk, sizeof chunk, 0);
                if (n <= 0) continue;  // the instances outlive the relay in these tests
                const std::string bytes(chunk, static_cast<std::size_t>(n));
                if (fromClient) {
                    // Marked before the command is passed on, so even the reply to the
                    // subscription counts as event traffic.
                    if (bytes.find("SUBSCRIBE") != std::string::npos) p.events = true;
                    sendAll(p.server, bytes);
                    // Setting the flag after forwarding loses nothing: this same thread reads the
                    // reply, and can't do so before it gets here. From then on the replies of
                    // every command link are held.
                    if (!p.events && !armed_.empty() && bytes.find(armed_) != std::string::npos) holding_ = true;
                } else if (p.events) {
                    events_ += bytes;
                    sendAll(p.client, bytes);
                } else if (holding_) {
                    // Appended, so the replies leave in the order in which Redis gave them.
                    p.held += bytes;
                } else {
                    sendAll(p.client, bytes);
                }
            }
        }
    }
    // Called with the lock already held. When Redis can't be reached both sockets are closed, so
    // the instance sees its link drop as it would without a relay.
    void accept() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(redisPort_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(client), ::close(server);
            return;
        }
        pairs_.push_back(Pair{client, server, false, {}});
    }

    int redisPort_;
    int listener_ = -1;
    bool ok_ = false;
    // Atomic because the thread reads it without taking the lock.
    std::atomic<bool> stop_{false};
    // Guards the pairs with their held bytes, the armed word, the event text and the holding flag,
    // which the test and the relay thread share.
    std::mutex m_;
    std::vector<Pair> pairs_;
    std::string armed_, events_;
    bool holding_ = false;
    // Declared last, so every member the thread uses exists before it starts.
    std::thread thread_;
};

// Returns the oldest unread message, so earlier replies must have been read, or an answer is taken
// for the wrong request.
std::string ask(Client& c, const std::string& request) {
    if (!c.send(request)) return {};
    return c.next();
}

// Each test gets its own Redis and two instances on ports 2031 and 2032, and starts once both have
// joined the registry.
struct SharedDirectoryTest : ::testing::Test {
    std::unique_ptr<ReplyHolder> relay;  // between instance one and Redis, when a test wants it
    std::unique_ptr<Process> redis, one, two;
    // Read in SetUp and not in a constructor, where an override in a derived fixture wouldn't be
    // called yet.
    virtual bool relayed() const { return false; }
    void SetUp() override {
        // Skipping leaves SetUp here and the test body isn't run. TearDown still is, and resetting
        // its empty pointers does nothing.
        if (::access("/usr/bin/redis-server", X_OK) != 0) GTEST_SKIP() << "redis-server is not installed";
        redis = startRedis();
        ASSERT_TRUE(listening(kRedisPort));
        if (relayed()) {
            relay = std::make_unique<ReplyHolder>(kRedisPort + 1, kRedisPort);
            ASSERT_TRUE(relay->ok());
        }
        // Just the first instance goes through the relay; the second talks to Redis directly, so
        // its changes aren't delayed.
        one = startInstance(2031, "one.log", relayed() ? kRedisPort + 1 : kRedisPort);
        two = startInstance(2032, "two.log");
        ASSERT_TRUE(listening(2031));
        ASSERT_TRUE(listening(2032));
        // An instance may accept clients before it has joined, so an open port isn't enough to
        // start on.
        ASSERT_TRUE(eventually([&] { return joined(*one) && joined(*two); })) << one->log() << two->log();
    }
    void TearDown() override {
        one.reset();  // before the relay it talks through
        two.reset();
    }
    // Once true it stays true, even after the link is lost, so it serves for the start alone.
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
    // Cy isn't listed: the expected list starts with 0003;0002, three users of whom two are shown.
    ASSERT_TRUE(look.send(loginMessage("Cy", "cy@example.org", "Cytown", false)));
    ASSERT_EQ(look.next().substr(0, 4), "VCL;");
    // Repeated because a log-in on one instance takes a while to reach the other.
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
    // Dan must be known here first, or his absence below would prove nothing.
    ASSERT_TRUE(eventually([&] { return ask(look, "GEM;dan@example.org;<ET>") != "GER;dan@example.org;;;0.0.0.0;<ET>"; }));
    // SIGKILL leaves the instance no chance to withdraw its users, so they can go only by expiry.
    one->kill(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;dan@example.org;<ET>") == "GER;dan@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(30));
    // Bob and the unlisted Cy are left: two users, one shown.
    EXPECT_EQ(ask(look, "LS1<ET>"), "LS1;0002;0001;Bob;Bobtown;127.0.0.1;;<ET>");
}

TEST_F(SharedDirectoryTest, WithoutRedisEachServesItsOwnAndRejoinsWhenItIsBack) {
    auto ann = user(2031, "Ann");
    auto bob = user(2032, "Bob");
    // Ann is shared before Redis goes, so her absence from Bob's list later is an effect of the
    // outage.
    ASSERT_TRUE(eventually([&] { return ask(*bob, "GEM;ann@example.org;<ET>").find("Anntown") != std::string::npos; }));

    redis->kill(SIGKILL);
    ASSERT_TRUE(eventually([&] { return one->log().find("unreachable") != std::string::npos; }));
    // Both keep serving their own users for as long as Redis is away.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    // Asked after 3.5 seconds, longer than the time-to-live of 2: an instance's own users must not
    // expire with their registry entries.
    EXPECT_EQ(ask(*ann, "GEM;ann@example.org;<ET>"), "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>");
    // The counts of 0001 show that the other instance's users have been dropped meanwhile.
    EXPECT_EQ(ask(*bob, "LS1<ET>"), "LS1;0001;0001;Bob;Bobtown;127.0.0.1;;<ET>");
    auto cy = user(2032, "Cy");  // logs in while Redis is away
    EXPECT_TRUE(one->running());
    EXPECT_TRUE(two->running());
    // The retries during the outage must not fill the log, so the word has to occur exactly once.
    for (Process* p : {one.get(), two.get()}) {
        const std::string log = p->log();
        const auto first = log.find("unreachable");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("unreachable", first + 1), std::string::npos) << "the fault is logged once:\n" << log;
    }

    // The old process was already killed and collected, so its port can be bound again.
    redis = startRedis();
    ASSERT_TRUE(listening(kRedisPort));
    EXPECT_TRUE(eventually([&] {
        return one->log().find("rejoined") != std::string::npos && two->log().find("rejoined") != std::string::npos;
    }, std::chrono::seconds(10)));
    // What each held alone is shared again, including Cy who came while Redis was away.
    EXPECT_TRUE(eventually([&] {
        // Both directions are checked: Cy, new on the second instance, and Ann, who has been on
        // the first all along.
        return ask(*ann, "GEM;cy@example.org;<ET>") == "GER;cy@example.org;Cy;Cytown;127.0.0.1;<ET>" &&
               ask(*bob, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>";
    }, std::chrono::seconds(10)));
}

// Bob's arrival overtakes the reply to a read of his instance's key made before he came;
// then Cy's arrival marks that instance as mirrored again.
struct OvertakenReplyTest : SharedDirectoryTest {
    // The rest of the fixture stays the same; this alone puts the relay in the first instance's
    // path.
    bool relayed() const override { return true; }
};

// The first instance asks about the second while it has no users, and that reply is held. Bob's
// event passes it, then the old reply arrives. Applying it blindly would remove Bob, and without
// another log-in by him nothing need bring him back.
TEST_F(OvertakenReplyTest, AReplyOlderThanTheEventsThatOvertookItDoesNotUndoThem) {
    auto ann = user(2031, "Ann");
    relay->holdAfter("EXISTS");  // one's next round asks whether two has any users: not yet
    // The reply must have left Redis before Bob logs in, or it would already know of him and the
    // test would prove nothing.
    ASSERT_TRUE(eventually([&] { return relay->holding(); }));
    auto bob = user(2032, "Bob");
    ASSERT_TRUE(eventually([&] { return relay->delivered("Bobtown"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // one takes Bob in from the event
    relay->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // and reads the stale "no users"
    auto cy = user(2032, "Cy");
    // Waits for Cy's event, so the checks below run against an instance that counts as mirrored
    // again.
    ASSERT_TRUE(eventually([&] { return relay->delivered("Cytown"); }));
    EXPECT_TRUE(eventually([&] { return ask(*ann, "GEM;bob@example.org;<ET>") == "GER;bob@example.org;Bob;Bobtown;127.0.0.1;<ET>"; }));
    EXPECT_TRUE(eventually([&] {
        // All three are expected, the latest log-in first.
        return ask(*ann, "LS1<ET>") == "LS1;0003;0003;Cy;Cytown;127.0.0.1;;Bob;Bobtown;127.0.0.1;;Ann;Anntown;127.0.0.1;;<ET>";
    })) << ask(*ann, "LS1<ET>");
}

// Bob stays connected throughout and doesn't log in again, so his return has to come from the
// second instance itself.
TEST_F(SharedDirectoryTest, AnInstanceThatStoodStillPastItsTimeToLivePublishesItsUsersAgain) {
    auto ann = user(2031, "Ann");
    auto bob = user(2032, "Bob");
    ASSERT_TRUE(eventually([&] { return ask(*ann, "GEM;bob@example.org;<ET>").find("Bobtown") != std::string::npos; }));
    // A stopped process keeps its sockets open but can't renew its entries, so they run out after
    // two seconds.
    two->kill(SIGSTOP);
    EXPECT_TRUE(eventually([&] { return ask(*ann, "GEM;bob@example.org;<ET>") == "GER;bob@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::seconds(10)));
    two->kill(SIGCONT);
    EXPECT_TRUE(eventually([&] { return ask(*ann, "GEM;bob@example.org;<ET>") == "GER;bob@example.org;Bob;Bobtown;127.0.0.1;<ET>"; },
                           std::chrono::seconds(10)));
}

TEST_F(SharedDirectoryTest, AStoppedInstanceWithdrawsItsUsersAtOnce) {
    auto ann = user(2031, "Ann");
    Client look(2032);
    // Ann must have reached the second instance before the stop, or the final check would pass
    // without any withdrawal.
    ASSERT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>").find("Anntown") != std::string::npos; }));
    // Unlike SIGKILL, SIGTERM lets the instance clear up. The 1.5 seconds allowed below are less
    // than the time-to-live of 2, so waiting for expiry alone wouldn't be enough.
    one->kill(SIGTERM);
    EXPECT_EQ(one->wait(), 0);
    // Well before the time-to-live could run out.
    EXPECT_TRUE(eventually([&] { return ask(look, "GEM;ann@example.org;<ET>") == "GER;ann@example.org;;;0.0.0.0;<ET>"; },
                           std::chrono::milliseconds(1500)));
}
