// Several server instances sharing one directory through Redis: each publishes its own
// logged-in users under a key with a time-to-live it keeps refreshing, and mirrors the
// users of the others into its registry. hiredis runs on the server's own Asio loop.
#pragma once

#include "directory_server/user_registry.h"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace plx::dirsrv {

// "redis://HOST:PORT" (HOST may be "[v6]"); false when the text is not one.
bool parseRegistryUrl(const std::string& url, std::string& host, int& port);

class SharedDirectory {
public:
    SharedDirectory(asio::io_context& io, UserRegistry& registry, std::string host, int port,
                    std::chrono::milliseconds ttl);
    ~SharedDirectory();
    SharedDirectory(const SharedDirectory&) = delete;
    SharedDirectory& operator=(const SharedDirectory&) = delete;

    void start();
    // Withdraws this instance's users, then calls `done` (also when Redis is away).
    void stop(std::function<void()> done);
    bool joined() const { return joined_; }
    const std::string& instance() const { return instance_; }

    struct Link;

private:
    using Callback = std::function<void(redisReply*)>;
    void connect();
    void onLinkUp();
    void onLinkDown(const std::string& why);
    void command(const std::vector<std::string>& args, Callback cb = {});
    void publishAll();
    void publish(int id, const User* user);
    void refresh();
    void forEachOther(std::function<void(const std::string&)> each);
    void resync();
    void resyncAll();
    void onEvent(const std::string& payload);
    void apply(const std::string& other, const std::string& payload, bool replayed);
    void fetch(const std::string& other);
    std::uint64_t beginRead(const std::string& other);
    std::vector<std::string> endRead(std::uint64_t read);
    void scheduleReconnect();

    asio::io_context& io_;
    UserRegistry& registry_;
    std::string host_;
    int port_;
    std::chrono::milliseconds ttl_;
    std::string instance_;
    std::string ownKey_;
    std::shared_ptr<Link> commands_, events_;
    asio::steady_timer refreshTimer_, reconnectTimer_;
    std::map<std::uint64_t, Callback> pending_;
    std::set<std::string> mirrored_;  // other instances whose users we hold
    // Reads of another instance's key still waiting for their reply, each with the events of
    // that instance that came meanwhile: events travel on their own link and can overtake
    // the reply, which must then not undo them.
    struct Read {
        std::string other;
        std::vector<std::string> events;
    };
    std::map<std::uint64_t, Read> reads_;
    std::uint64_t nextRead_ = 1;
    std::uint64_t nextToken_ = 1;
    bool joined_ = false;
    bool faultLogged_ = false;
    bool everJoined_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastSync_{};
    std::function<void()> stopped_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plx::dirsrv
