#include "directory_server/user_registry.h"

#include "wire/wire_format.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace plx::dirsrv {

namespace {

using wire::field;
using wire::trimBlanks;

std::string bounded(std::string text) {
    if (text.size() > kMaxFieldLength) text.resize(kMaxFieldLength);
    return text;
}

// Folds A to Z only, whatever the locale. The e-mail index and its look-ups must both use it, or
// equal addresses would miss each other.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::int64_t wallMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

UserRegistry::UserRegistry(std::size_t listLimit) : listLimit_(listLimit), clock_(wallMicros) {}

std::int64_t UserRegistry::nextStamp() {
    // When the clock stands still or goes back, the last stamp plus one is taken: after 100, a
    // reading of 90 gives 101.
    lastStamp_ = std::max(clock_(), lastStamp_ + 1);  // strictly increasing here
    return lastStamp_;
}

const User* UserRegistry::find(Key k) const {
    const auto it = users_.find(k);
    return it == users_.end() ? nullptr : &it->second;
}

void UserRegistry::remove(Key k) {
    const auto it = users_.find(k);
    if (it == users_.end()) return;
    const User& u = it->second;
    // Several users may share an address, so only the entry with this key goes. The loop must stop
    // there, because erase() invalidates e.
    auto [from, to] = byEmail_.equal_range(lowered(u.email));
    for (auto e = from; e != to; ++e) {
        if (e->second == k) {
            byEmail_.erase(e);
            break;
        }
    }
    if (u.listed) {
        listed_.erase(Order{u.stamp, k});
        listBody_.reset();
    }
    if ((k >> 32) == kLocal) --localCount_;
    // Comes last, because u refers into this entry.
    users_.erase(it);
}

void UserRegistry::put(Key k, User u) {
    // A second log-in on a connection replaces the first. The old entry must go while its own
    // stamp and e-mail can still find its places in the listed set and the index.
    remove(k);
    byEmail_.emplace(lowered(u.email), k);
    if (u.listed) {
        listed_.insert(Order{u.stamp, k});
        listBody_.reset();
    }
    if ((k >> 32) == kLocal) ++localCount_;
    users_.emplace(k, std::move(u));
}

void UserRegistry::disconnected(int id) {
    const Key k = key(kLocal, id);
    if (!find(k)) return;
    remove(k);
    if (onLocalChange) onLocalChange(id, nullptr);
}

UserRegistry::Origin UserRegistry::origin(const std::string& instance) {
    // Numbers start at 1, since 0 is kLocal, and entries are never erased, so size + 1 is always
    // unused. A known instance keeps its number.
    const auto [it, added] = origins_.emplace(instance, static_cast<Origin>(origins_.size() + 1));
    return it->second;
}

void UserRegistry::putRemote(Origin origin, int id, User u) {
    if (origin == kLocal) return;
    // What another instance published could not have come from a client: a field with a
    // separator or the marker would shift every later row of the list.
    for (const std::string* f : {&u.name, &u.email, &u.location, &u.comment, &u.address}) {
        if (f->find(';') != std::string::npos || f->find(kEnd) != std::string::npos) return;
    }
    u.name = bounded(std::move(u.name));
    u.email = bounded(std::move(u.email));
    u.location = bounded(std::move(u.location));
    u.comment = bounded(std::move(u.comment));
    u.address = bounded(std::move(u.address));
    put(key(origin, id), std::move(u));
}

void UserRegistry::removeRemote(Origin origin, int id) {
    if (origin != kLocal) remove(key(origin, id));
}

void UserRegistry::clearOrigin(Origin origin) {
    if (origin == kLocal) return;
    // Keys are gathered first because remove() erases from users_, which would invalidate the
    // iterator of the running loop.
    std::vector<Key> gone;
    for (const auto& [k, u] : users_) {
        if ((k >> 32) == origin) gone.push_back(k);
    }
    for (Key k : gone) remove(k);
}

void UserRegistry::clearRemote() {
    std::vector<Key> gone;
    for (const auto& [k, u] : users_) {
        if ((k >> 32) != kLocal) gone.push_back(k);
    }
    for (Key k : gone) remove(k);
}

// The pointers refer into users_ and hold until that user is removed or logs in again.
std::vector<std::pair<int, const User*>> UserRegistry::localUsers() const {
    std::vector<std::pair<int, const User*>> out;
    for (const auto& [k, u] : users_) {
        if ((k >> 32) == kLocal) out.emplace_back(static_cast<int>(k & 0xffffffffu), &u);
    }
    return out;
}

std::vector<Reply> UserRegistry::handle(int id, const std::string& peerAddress, std::string_view message,
                                        const std::string& ownHost, int ownPort) {
    const std::string_view code = wire::directoryCode(message);
    if (code == wire::kLogin) {
        const std::optional<wire::Login> login = wire::readLogin(message);
        if (!login) return {};
        User u;
        u.name = bounded(login->name);
        u.email = bounded(login->email);
        u.location = bounded(login->location);
        u.comment = bounded(login->comment);
        u.listed = login->listed;
        u.address = bounded(peerAddress);
        u.stamp = nextStamp();
        put(key(kLocal, id), std::move(u));
        if (onLocalChange) onLocalChange(id, user(id));
        return {Reply{serverList(ownHost, ownPort), nullptr}};
    }
    if (code == wire::kNoticeRequest) return {Reply{wire::textReply(wire::kNotice, notice_), nullptr}};
    if (code == wire::kUserListRequest) return {userListReply()};
    if (code == wire::kEmailLookup) return {Reply{lookUp(field(message, 2)), nullptr}};
    if (code == wire::kServerList) return {Reply{serverList(ownHost, ownPort), nullptr}};
    return {};
}

Reply UserRegistry::userListReply() const {
    if (!listBody_) {
        // Rendered once per change of the listed set: newest first, at most the limit, and
        // never more than the client takes in one piece.
        ++renders_;
        const std::size_t room = kMaxReply - wire::kUserListHeader - kEnd.size();
        std::string body;
        std::size_t count = 0;
        for (const Order& o : listed_) {
            if (count >= listLimit_ || count >= wire::kMaxListCount) break;
            const User& u = users_.at(o.key);
            const std::size_t group = u.name.size() + u.location.size() + u.address.size() + u.comment.size() + 4;
            if (body.size() + group > room) break;
            wire::appendUserRow(body, u.name, u.location, u.address, u.comment);
            ++count;
        }
        wire::endDirectoryMessage(body);
        listBody_ = std::make_shared<const std::string>(std::move(body));
        listCount_ = count;
    }
    // The online count changes with unlisted users too; only the head is made per request.
    return Reply{wire::userListHead(users_.size(), listCount_), listBody_};
}

std::string UserRegistry::userList() const { return userListReply().text(); }

std::string UserRegistry::lookUp(std::string_view email) const {
    const std::string wanted = trimBlanks(email);
    const User* best = nullptr;
    if (!wanted.empty()) {
        auto [from, to] = byEmail_.equal_range(lowered(wanted));
        for (auto e = from; e != to; ++e) {
            const User& u = users_.at(e->second);
            if (!best || u.stamp > best->stamp) best = &u;
        }
    }
    if (best) return wire::emailAnswer(wanted, best->name, best->location, best->address);
    return wire::emailAnswer(bounded(wanted), "", "", wire::kUnknownAddress);
}

std::string UserRegistry::serverList(const std::string& ownHost, int ownPort) const {
    std::string reply = wire::serverListHead();
    wire::appendServerRow(reply, ownHost, ownPort, "Primary");
    for (const PeerServer& p : peers_) wire::appendServerRow(reply, p.host, p.port, p.description);
    wire::endDirectoryMessage(reply);
    return reply;
}

}  // namespace plx::dirsrv
