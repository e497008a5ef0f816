#include "directory_server/user_registry.h"

#include "wire/wire_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace plx::dirsrv {

namespace {

constexpr const char* kEnd = "<ET>";
constexpr int kMaxCount = 9999;  // counts are four characters wide

std::string bounded(std::string text) {
    if (text.size() > kMaxFieldLength) text.resize(kMaxFieldLength);
    return text;
}

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool sameAddress(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string fourWide(std::size_t count) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(std::min<std::size_t>(count, kMaxCount)));
    return text;
}

}  // namespace

const User* UserRegistry::user(int id) const {
    const auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

std::vector<std::string> UserRegistry::handle(int id, const std::string& peerAddress, std::string_view message,
                                              const std::string& ownHost, int ownPort) {
    const std::string_view code = message.substr(0, std::min<std::size_t>(3, message.size()));
    if (code == "LGN") {
        // LGN;name;email;location;comment;1;version;listed;YES;
        if (wire::separatorCount(message) < 8) return {};
        User u;
        u.name = bounded(wire::field(message, 2));
        u.email = bounded(trimBlanks(wire::field(message, 3)));
        u.location = bounded(wire::field(message, 4));
        u.comment = bounded(wire::field(message, 5));
        u.listed = wire::field(message, 8) == "YES";
        u.address = peerAddress;
        users_[id] = std::move(u);
        return {serverList(ownHost, ownPort)};
    }
    if (code == "INT") return {"INT;" + notice_ + ";" + kEnd};
    if (code == "LS1") return {userList()};
    if (code == "GEM") return {lookUp(wire::field(message, 2))};
    if (code == "VCL") return {serverList(ownHost, ownPort)};
    return {};
}

std::string UserRegistry::userList() const {
    std::size_t listed = 0;
    for (const auto& [id, u] : users_) listed += u.listed ? 1 : 0;
    std::string reply = "LS1;" + fourWide(users_.size()) + ";" + fourWide(listed) + ";";
    const std::size_t room = kMaxReply - std::string_view(kEnd).size();
    for (const auto& [id, u] : users_) {
        if (!u.listed) continue;
        std::string group = u.name + ";" + u.location + ";" + u.address + ";" + u.comment + ";";
        if (reply.size() + group.size() > room) break;  // the client could not take more in one piece
        reply += group;
    }
    return reply + kEnd;
}

std::string UserRegistry::lookUp(std::string_view email) const {
    const std::string wanted = trimBlanks(email);
    for (const auto& [id, u] : users_) {
        if (!wanted.empty() && sameAddress(u.email, wanted)) {
            return "GER;" + wanted + ";" + u.name + ";" + u.location + ";" + u.address + ";" + kEnd;
        }
    }
    return "GER;" + bounded(wanted) + ";;;0.0.0.0;" + kEnd;
}

std::string UserRegistry::serverList(const std::string& ownHost, int ownPort) const {
    std::string reply = "VCL;" + ownHost + ";" + std::to_string(ownPort) + ";Primary;";
    for (const PeerServer& p : peers_) {
        reply += p.host + ";" + std::to_string(p.port) + ";" + p.description + ";";
    }
    return reply + kEnd;
}

}  // namespace plx::dirsrv
