// The users a directory server knows: who is logged in on which connection, and the
// answers to the requests of the directory protocol.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plx::dirsrv {

inline constexpr std::size_t kMaxClients = 1000;     // what a client's user list can hold
inline constexpr std::size_t kMaxFieldLength = 200;  // per name, e-mail, location, comment
inline constexpr std::size_t kMaxReply = 32767;      // a client reads at most this in one piece

struct PeerServer {
    std::string host;
    int port = 0;
    std::string description;
};

struct User {
    std::string name, email, location, comment, address;
    bool listed = false;
};

class UserRegistry {
public:
    // A message from connection `id` (without "<ET>"); returns the replies to send it,
    // each ending with "<ET>". `ownHost`/`ownPort`: where this connection reached us.
    std::vector<std::string> handle(int id, const std::string& peerAddress, std::string_view message,
                                    const std::string& ownHost, int ownPort);
    void disconnected(int id) { users_.erase(id); }

    void setNotice(std::string notice) { notice_ = std::move(notice); }
    void addPeerServer(PeerServer server) { peers_.push_back(std::move(server)); }

    std::size_t online() const { return users_.size(); }
    const User* user(int id) const;

    std::string userList() const;
    std::string lookUp(std::string_view email) const;
    std::string serverList(const std::string& ownHost, int ownPort) const;

private:
    std::map<int, User> users_;  // logged-in users by connection
    std::string notice_ = "Welcome to the Parlix User Directory.";
    std::vector<PeerServer> peers_;
};

}  // namespace plx::dirsrv
