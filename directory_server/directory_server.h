// The directory server's TCP side on an Asio loop: listeners, one session per client,
// messages cut at "<ET>" and handed to the registry, replies queued with a bound.
#pragma once

#include "directory_server/dead_link.h"
#include "directory_server/message_cutter.h"
#include "directory_server/server_log.h"
#include "directory_server/user_registry.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace plx::dirsrv {

struct ServerOptions {
    std::vector<asio::ip::tcp::endpoint> listen;
    std::size_t maxClients = 50000;
    std::size_t maxPerAddress = 16;
    std::size_t listLimit = kDefaultListLimit;
    std::size_t maxUnsent = 256 * 1024;  // a client that reads less than this falls behind
    std::chrono::milliseconds loginTimeout{15000};
    // A client whose host stops answering (link lost, machine off) is dropped after about this long.
    std::chrono::milliseconds deadLinkTimeout{30000};
};

struct Counters {
    std::uint64_t accepted = 0, logins = 0, lookUps = 0, lists = 0, refusals = 0, drops = 0;
};

// Dotted form of an address, IPv4-mapped IPv6 addresses as plain IPv4.
std::string dottedAddress(const asio::ip::address& address);

class DirectoryServer {
public:
    DirectoryServer(asio::io_context& io, ServerOptions options);
    ~DirectoryServer();
    DirectoryServer(const DirectoryServer&) = delete;
    DirectoryServer& operator=(const DirectoryServer&) = delete;

    // Opens every listener; false when none could be opened.
    bool start();
    void stop();

    std::vector<std::uint16_t> ports() const;
    UserRegistry& registry() { return registry_; }
    std::size_t connections() const { return sessions_.size(); }
    const Counters& counters() const { return counters_; }
    std::string countersLine() const;

private:
    struct Session;
    struct Refused;
    using AddressKey = std::array<std::uint8_t, 16>;
    struct AddressHash {
        std::size_t operator()(const AddressKey& a) const;
    };

    void accept(std::size_t listener);
    void admit(asio::ip::tcp::socket socket);
    void refuse(asio::ip::tcp::socket socket, std::string_view text);
    void drainRefused(const std::shared_ptr<Refused>& r);
    void waitForData(const std::shared_ptr<Session>& s);
    void onReadable(const std::shared_ptr<Session>& s);
    bool handleMessage(const std::shared_ptr<Session>& s, std::string_view message);
    bool queue(const std::shared_ptr<Session>& s, Reply reply);
    void writeNext(const std::shared_ptr<Session>& s);
    void drop(const std::shared_ptr<Session>& s, const char* why);
    void sweepIdle();
    int takeId();

    asio::io_context& io_;
    ServerOptions options_;
    UserRegistry registry_;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
    std::unordered_map<int, std::shared_ptr<Session>> sessions_;
    std::unordered_map<AddressKey, std::uint32_t, AddressHash> perAddress_;
    std::priority_queue<int, std::vector<int>, std::greater<int>> freeIds_;
    int nextId_ = 1;
    std::uint64_t nextSerial_ = 1;
    // Connections not yet logged in, oldest first; the sweep closes those past the time-out.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Session>>> waiting_;
    asio::steady_timer sweep_;
    asio::steady_timer acceptPause_;
    bool pausedAccepting_ = false;
    std::array<char, 65536> readBuffer_{};  // shared: one loop, one read at a time
    Counters counters_;
    DeadLinkSettings deadLink_;
    bool deadLinkWarned_ = false;
    bool stopped_ = false;
};

}  // namespace plx::dirsrv
