// The users a directory server knows: who is logged in on which connection here, the users
// other instances publish, and the answers to the requests of the directory protocol.
// No I/O: the server feeds it messages and sends what it returns.
#pragma once

#include "wire/directory_protocol.h"
#include "wire/shared_directory_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plx::dirsrv {

inline constexpr std::size_t kMaxFieldLength = wire::kMaxUserField;
inline constexpr std::size_t kMaxReply = 32767;      // a client reads at most this in one piece
inline constexpr std::size_t kDefaultListLimit = 1000;  // what a client's user list can hold
inline constexpr std::string_view kEnd = wire::kDirectoryTerminator;

struct PeerServer {
    std::string host;
    int port = 0;
    std::string description;
};

using User = wire::SharedUser;

// One reply: an own head and an optional body shared by every reply that carries it (the
// rendered user list), so a thousand queued lists cost one copy.
struct Reply {
    std::string head;
    std::shared_ptr<const std::string> body;
    std::size_t size() const { return head.size() + (body ? body->size() : 0); }
    std::string text() const { return body ? head + *body : head; }
};

// A user as one text for the shared registry, and back.
using wire::decodeUser;
using wire::encodeUser;

class UserRegistry {
public:
    // Users are keyed by origin (0: this instance, others: instances met through the shared
    // registry) and connection number.
    using Origin = std::uint32_t;
    static constexpr Origin kLocal = 0;

    explicit UserRegistry(std::size_t listLimit = kDefaultListLimit);

    // A message from connection `id` (without "<ET>"); returns the replies to send it.
    // `ownHost`/`ownPort`: where this connection reached us.
    std::vector<Reply> handle(int id, const std::string& peerAddress, std::string_view message,
                              const std::string& ownHost, int ownPort);
    void disconnected(int id);

    // Users of other instances.
    Origin origin(const std::string& instance);
    void putRemote(Origin origin, int id, User u);
    void removeRemote(Origin origin, int id);
    void clearOrigin(Origin origin);
    void clearRemote();

    // Called after a local user logged in (user set) or left (nullptr).
    std::function<void(int id, const User* user)> onLocalChange;

    void setNotice(std::string notice) { notice_ = std::move(notice); }
    void addPeerServer(PeerServer server) { peers_.push_back(std::move(server)); }
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    std::size_t online() const { return users_.size(); }
    std::size_t localOnline() const { return localCount_; }
    const User* user(int id) const { return find(key(kLocal, id)); }
    std::vector<std::pair<int, const User*>> localUsers() const;

    std::string userList() const;  // the whole LS1 reply as one text
    Reply userListReply() const;
    std::string lookUp(std::string_view email) const;
    std::string serverList(const std::string& ownHost, int ownPort) const;
    std::size_t renders() const { return renders_; }  // times the list was built

private:
    using Key = std::uint64_t;
    static Key key(Origin origin, int id) {
        return (static_cast<Key>(origin) << 32) | static_cast<std::uint32_t>(id);
    }
    struct Order {  // newest log-in first
        std::int64_t stamp;
        Key key;
        bool operator<(const Order& o) const { return stamp != o.stamp ? stamp > o.stamp : key < o.key; }
    };
    const User* find(Key k) const;
    void put(Key k, User u);
    void remove(Key k);
    std::int64_t nextStamp();

    std::unordered_map<Key, User> users_;
    std::unordered_multimap<std::string, Key> byEmail_;  // lower-case address
    std::set<Order> listed_;
    std::size_t localCount_ = 0;
    std::size_t listLimit_;
    mutable std::shared_ptr<const std::string> listBody_;  // cleared when the listed set changes
    mutable std::size_t listCount_ = 0;
    mutable std::size_t renders_ = 0;
    std::unordered_map<std::string, Origin> origins_;
    std::function<std::int64_t()> clock_;
    std::int64_t lastStamp_ = 0;
    std::string notice_ = "Welcome to the Parlix User Directory.";
    std::vector<PeerServer> peers_;
};

}  // namespace plx::dirsrv
