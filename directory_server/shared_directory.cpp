#include "directory_server/shared_directory.h"

#include "directory_server/directory_server.h"
#include "wire/shared_directory_format.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <random>
#include <set>

namespace plx::dirsrv {

namespace {

const std::string kInstances(wire::kInstancesKey);
const std::string kEvents(wire::kEventsChannel);
const std::string kUsersPrefix(wire::kUsersKeyPrefix);
constexpr std::size_t kBatch = 500;  // users per HSET when publishing everyone

// Drawn anew for each SharedDirectory, so a restarted process appears as another instance. The 16
// hex digits and the closing NUL fit the 24 bytes.
std::string randomInstance() {
    std::random_device device;
    std::mt19937_64 gen((static_cast<std::uint64_t>(device()) << 32) ^ device());
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(gen()));
    return text;
}

// Takes the length from the reply, so bytes after a NUL are kept. A null reply or one without
// text, such as an integer, gives an empty string.
std::string replyText(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

}  // namespace

bool parseRegistryUrl(const std::string& url, std::string& host, int& port) {
    const std::string scheme = "redis://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string portText;
    // An IPv6 address has colons of its own, so it needs brackets to tell them from the one before
    // the port.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return false;
            portText = rest.substr(close + 2);
        }
    } else {
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
    }
    port = 6379;
    if (!portText.empty()) {
        // At most five digits reach stoi, so it cannot overflow; 99999 gets through here and fails
        // the range check. An empty port, as in "host:", keeps 6379.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
        port = std::stoi(portText);
        if (port < 1 || port > 65535) return false;
    }
    return !host.empty();
}

// One hiredis connection driven by the Asio loop: hiredis asks for read or write
// readiness through the hooks below, and the loop calls it back when the socket is ready.
struct SharedDirectory::Link : std::enable_shared_from_this<Link> {
    Link(asio::io_context& io, SharedDirectory* owner, redisAsyncContext* context)
        : descriptor(io), ac(context), owner(owner) {}

    asio::posix::stream_descriptor descriptor;
    redisAsyncContext* ac;
    SharedDirectory* owner;
    // The want flags hold what hiredis last asked for, the armed flags whether a wait is
    // outstanding. Keeping them apart allows at most one wait per direction, however often hiredis
    // repeats its request.
    bool wantRead = false, wantWrite = false, readArmed = false, writeArmed = false;
    bool up = false;
    bool ignored = false;  // being replaced: its last callbacks change nothing

    void armRead() {
        if (!ac || !wantRead || readArmed) return;
        readArmed = true;
        // The handler owns a reference, so the Link outlives the wait even if SharedDirectory has
        // let go of it meanwhile.
        descriptor.async_wait(asio::posix::descriptor_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            self->readArmed = false;
            if (ec || !self->ac) return;
            if (self->wantRead) redisAsyncHandleRead(self->ac);  // may free the context
            // A wait fires once, so it is armed again here; armRead() does nothing if the call
            // above freed the context or withdrew the wish to read.
            self->armRead();
        });
    }
    void armWrite() {
        if (!ac || !wantWrite || writeArmed) return;
        writeArmed = true;
        descriptor.async_wait(asio::posix::descriptor_base::wait_write, [self = shared_from_this()](const asio::error_code& ec) {
            self->writeArmed = false;
            if (ec || !self->ac) return;
            if (self->wantWrite) redisAsyncHandleWrite(self->ac);
            self->armWrite();
        });
    }
    static Link* of(void* p) { return static_cast<Link*>(p); }
    static void addRead(void* p) { of(p)->wantRead = true, of(p)->armRead(); }
    // A wait already armed is left to run; its handler looks at wantRead before it touches
    // hiredis.
    static void delRead(void* p) { of(p)->wantRead = false; }
    static void addWrite(void* p) { of(p)->wantWrite = true, of(p)->armWrite(); }
    static void delWrite(void* p) { of(p)->wantWrite = false; }
    // Called by hiredis while it frees the context. Clearing ac is what tells later handlers,
    // close() and command() that the pointer is gone.
    static void cleanup(void* p) {
        Link* l = of(p);
        l->ac = nullptr;
        l->wantRead = l->wantWrite = false;
        // hiredis closes the socket itself.
        asio::error_code ec;
        // Cancelled waits still run their handlers, with an error. The descriptor is then
        // released, as its destructor would otherwise close a socket that belongs to hiredis.
        l->descriptor.cancel(ec);
        (void)l->descriptor.release();
    }
    static void onConnect(const redisAsyncContext* ac, int status) {
        Link* l = of(ac->data);
        if (l->ignored) return;
        // After a failed connect hiredis frees the context itself once this returns, so the link
        // is not closed here.
        if (status != REDIS_OK) {
            l->owner->onLinkDown(ac->errstr ? ac->errstr : "cannot connect");
            return;
        }
        l->up = true;
        l->owner->onLinkUp();
    }
    static void onDisconnect(const redisAsyncContext* ac, int) {
        Link* l = of(ac->data);
        l->up = false;
        if (l->ignored) return;
        l->owner->onLinkDown(ac->err && ac->errstr ? ac->errstr : "connection closed");
    }
    static void onEventReply(redisAsyncContext* ac, void* reply, void*) {
        const auto* r = static_cast<redisReply*>(reply);
        // Redis also confirms the subscription with a three-element array, whose first element is
        // "subscribe"; only "message" arrays carry a payload, in the third. The reply is null when
        // the connection ends.
        if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
        if (replyText(r->element[0]) != "message") return;
        of(ac->data)->owner->onEvent(replyText(r->element[2]));
    }

    // Only begins the connect; the outcome arrives later in onConnect(). An error known at once is
    // returned through error with a null link.
    static std::shared_ptr<Link> open(asio::io_context& io, SharedDirectory* owner, const std::string& host, int port,
                                      std::string& error) {
        redisAsyncContext* ac = redisAsyncConnect(host.c_str(), port);
        if (!ac) {
            error = "out of memory";
            return nullptr;
        }
        // hiredis can return a context that already failed, and it must still be freed.
        if (ac->err) {
            error = ac->errstr;
            redisAsyncFree(ac);
            return nullptr;
        }
        auto link = std::make_shared<Link>(io, owner, ac);
        asio::error_code ec;
        link->descriptor.assign(ac->c.fd, ec);
        // The connection callbacks find the Link through ac->data, the readiness hooks through
        // ev.data.
        ac->data = link.get();
        ac->ev.data = link.get();
        ac->ev.addRead = addRead;
        ac->ev.delRead = delRead;
        ac->ev.addWrite = addWrite;
        ac->ev.delWrite = delWrite;
        ac->ev.cleanup = cleanup;
        // Must follow the hooks and the descriptor: setting this callback makes hiredis ask for
        // write readiness, which calls addWrite() and so needs a Link already held by a
        // shared_ptr.
        redisAsyncSetConnectCallback(ac, onConnect);
        redisAsyncSetDisconnectCallback(ac, onDisconnect);
        return link;
    }
    // With now, the context is freed at once, outstanding commands get null replies and the owner
    // hears nothing more from the link. Without it, hiredis first sends what is queued and waits
    // for the replies.
    void close(bool now) {
        ignored = ignored || now;
        if (!ac) return;
        if (now) redisAsyncFree(ac);
        else redisAsyncDisconnect(ac);
    }
};

SharedDirectory::SharedDirectory(asio::io_context& io, UserRegistry& registry, std::string host, int port,
                                 std::chrono::milliseconds ttl)
    : io_(io), registry_(registry), host_(std::move(host)), port_(port), ttl_(ttl), instance_(randomInstance()),
      ownKey_(kUsersPrefix + instance_), refreshTimer_(io), reconnectTimer_(io) {}

// The timer handlers hold their own copy of alive_, so clearing it first lets one that runs after
// destruction see that it must not touch this object.
SharedDirectory::~SharedDirectory() {
    *alive_ = false;
    registry_.onLocalChange = nullptr;
    stopping_ = true;
    // Closed in the body, while pending_ still exists: freeing a context runs the callbacks of its
    // outstanding commands, and those look themselves up there.
    for (auto* link : {&commands_, &events_}) {
        if (*link) (*link)->close(true);
    }
    refreshTimer_.cancel();
    reconnectTimer_.cancel();
}

// The links come up later, from the loop. Until then publish() sends nothing, as joining publishes
// all local users anyway; refresh() is called here to set its timer going.
void SharedDirectory::start() {
    registry_.onLocalChange = [this](int id, const User* user) { publish(id, user); };
    connect();
    refresh();
}

void SharedDirectory::connect() {
    if (stopping_) return;
    // Both old links are closed and reset before either is opened, so a null link below means that
    // this attempt failed. If the first cannot be opened, the second is not tried.
    for (auto* link : {&commands_, &events_}) {
        if (*link) (*link)->close(true);
        link->reset();
    }
    std::string error;
    commands_ = Link::open(io_, this, host_, port_, error);
    if (commands_) events_ = Link::open(io_, this, host_, port_, error);
    if (!commands_ || !events_) onLinkDown(error);
}

void SharedDirectory::onLinkUp() {
    if (!commands_ || !events_ || !commands_->up || !events_->up || joined_) return;
    joined_ = true;
    if (!everJoined_) {
        logLine(LogLevel::info, "joined the shared registry at " + host_ + ":" + std::to_string(port_) + " as " + instance_);
    } else {
        logLine(LogLevel::info, "the shared registry at " + host_ + ":" + std::to_string(port_) + " is back; rejoined");
    }
    everJoined_ = true;
    faultLogged_ = false;
    redisAsyncCommand(events_->ac, Link::onEventReply, nullptr, "SUBSCRIBE %s", kEvents.c_str());
    publishAll();
    resyncAll();
}

void SharedDirectory::onLinkDown(const std::string& why) {
    const bool was = joined_;
    joined_ = false;
    if (stopping_) {
        // Each closing link reports here, and the caller of stop() is told only after the second.
        // The callback is posted so that it does not run inside a hiredis callback.
        const bool bothDown = (!commands_ || !commands_->up) && (!events_ || !events_->up);
        if (bothDown && stopped_) {
            auto done = std::move(stopped_);
            stopped_ = nullptr;
            asio::post(io_, done);
        }
        return;
    }
    // Retries come every second, so only the first failure of an outage is logged; onLinkUp()
    // resets the flag.
    if (!faultLogged_) {
        logLine(LogLevel::error, "shared registry at " + host_ + ":" + std::to_string(port_) + " unreachable (" + why +
                                     "); serving this instance's users only");
        faultLogged_ = true;
    }
    (void)was;
    // The other link goes too; both come back together.
    for (auto* link : {&commands_, &events_}) {
        // Clearing up makes command() answer null from now on, and ignored keeps this link's own
        // disconnect from coming back here.
        if (*link && (*link)->up) {
            (*link)->up = false;
            (*link)->ignored = true;
            (*link)->close(false);
        }
    }
    scheduleReconnect();
}

void SharedDirectory::scheduleReconnect() {
    // Setting the expiry cancels a wait already pending, so two failures in a row still lead to
    // one reconnect.
    reconnectTimer_.expires_after(std::chrono::seconds(1));
    reconnectTimer_.async_wait([this, alive = alive_](const asio::error_code& ec) {
        if (!ec && *alive) connect();
    });
}

// Sends one command. cb gets the reply, or null if the command could not be sent or the connection
// ended first; without a live link it runs before this returns, so callers must be ready for that.
void SharedDirectory::command(const std::vector<std::string>& args, Callback cb) {
    if (!commands_ || !commands_->ac || !commands_->up) {
        if (cb) cb(nullptr);
        return;
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
        // The pointers refer to args, which need only last for the call, since hiredis formats the
        // command into its own buffer. Explicit lengths let values hold any byte.
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    const std::uint64_t token = nextToken_++;
    pending_.emplace(token, std::move(cb));
    // The token travels in the pointer itself, so no allocation has to outlive the call.
    auto callback = [](redisAsyncContext* ac, void* reply, void* privdata) {
        Link* l = Link::of(ac->data);
        SharedDirectory* owner = l->owner;
        const auto it = owner->pending_.find(reinterpret_cast<std::uintptr_t>(privdata));
        if (it == owner->pending_.end()) return;
        // Taken out of the map before it is called, as the callback may send further commands and
        // so change pending_.
        Callback f = std::move(it->second);
        owner->pending_.erase(it);
        if (f) f(static_cast<redisReply*>(reply));
    };
    // hiredis refuses commands once a disconnect has begun and then does not call the callback, so
    // the entry is removed and answered with null here.
    if (redisAsyncCommandArgv(commands_->ac, callback, reinterpret_cast<void*>(static_cast<std::uintptr_t>(token)),
                              static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
        auto it = pending_.find(token);
        Callback f = std::move(it->second);
        pending_.erase(it);
        if (f) f(nullptr);
    }
}

void SharedDirectory::publishAll() {
    command({"DEL", ownKey_});
    std::vector<std::string> args{"HSET", ownKey_};
    for (const auto& [id, user] : registry_.localUsers()) {
        args.push_back(std::to_string(id));
        args.push_back(encodeUser(*user));
        if (args.size() >= 2 + 2 * kBatch) {
            command(args);
            args.resize(2);
        }
    }
    if (args.size() > 2) command(args);
    command({"PEXPIRE", ownKey_, std::to_string(ttl_.count())});
    command({"SADD", kInstances, instance_});
    command({"PUBLISH", kEvents, wire::publishedEvent(instance_)});
}

void SharedDirectory::publish(int id, const User* user) {
    if (!joined_) return;  // published whole on rejoining
    const std::string name = std::to_string(id);
    if (user) {
        const std::string text = encodeUser(*user);
        command({"HSET", ownKey_, name, text});
        // Every write renews the time-to-live: a key made again by HSET would have none.
        command({"PEXPIRE", ownKey_, std::to_string(ttl_.count())});
        command({"PUBLISH", kEvents, wire::userPutEvent(instance_, id, text)});
    } else {
        command({"HDEL", ownKey_, name});
        command({"PUBLISH", kEvents, wire::userRemovedEvent(instance_, id)});
    }
}

void SharedDirectory::refresh() {
    if (stopping_) return;
    if (joined_) {
        // Added again each round because another instance, finding the key expired, may have taken
        // this one off the list.
        command({"SADD", kInstances, instance_});
        command({"PEXPIRE", ownKey_, std::to_string(ttl_.count())}, [this](redisReply* r) {
            // The key ran out while this instance stood still longer than its time-to-live
            // (or Redis lost it): the others have dropped its users, so publish them again.
            if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0 && joined_ && registry_.localOnline() > 0)
                publishAll();
        });
        // Each round also looks for instances that came or died without an event reaching this
        // one.
        resync();
    } else if (std::chrono::steady_clock::now() - lastSync_ > ttl_) {
        // Others' users cannot be vouched for any longer.
        registry_.clearRemote();
        mirrored_.clear();
    }
    // Three rounds fit in one time-to-live: with 30 s a round starts every 10 s, so one late round
    // does not let the key expire.
    refreshTimer_.expires_after(ttl_ / 3);
    refreshTimer_.async_wait([this, alive = alive_](const asio::error_code& ec) {
        if (!ec && *alive) refresh();
    });
}

// Every other instance Redis lists, and every one mirrored now (it may have left the list).
void SharedDirectory::forEachOther(std::function<void(const std::string&)> each) {
    command({"SMEMBERS", kInstances}, [this, each = std::move(each)](redisReply* r) {
        if (!r || r->type != REDIS_REPLY_ARRAY) return;
        // Only an answered listing counts as contact; refresh() measures from here when it decides
        // that remote users are too old to keep.
        lastSync_ = std::chrono::steady_clock::now();
        std::set<std::string> others = mirrored_;
        for (std::size_t i = 0; i < r->elements; ++i) others.insert(replyText(r->element[i]));
        for (const std::string& other : others)
            if (!other.empty() && other != instance_) each(other);
    });
}

void SharedDirectory::resync() {
    // Events keep the mirrors current; this only finds instances that appeared or whose key
    // ran out (an instance that died without a word), and reads a new one whole.
    forEachOther([this](const std::string& other) {
        // Opened before the command goes out, so an event that arrives ahead of the reply is
        // recorded.
        const std::uint64_t read = beginRead(other);
        command({"EXISTS", kUsersPrefix + other}, [this, other, read](redisReply* e) {
            // Ended before the reply is checked, so that a failed command leaves no record behind
            // in reads_.
            const bool overtaken = !endRead(read).empty();
            if (!e || e->type != REDIS_REPLY_INTEGER) return;
            if (e->integer == 0) {
                if (overtaken) return;  // it spoke since: alive; the next round looks again
                registry_.clearOrigin(registry_.origin(other));
                mirrored_.erase(other);
                command({"SREM", kInstances, other});
            } else if (!mirrored_.count(other)) {
                fetch(other);
            }
        });
    });
}

void SharedDirectory::resyncAll() {
    forEachOther([this](const std::string& other) { fetch(other); });
}

void SharedDirectory::fetch(const std::string& other) {
    const std::uint64_t read = beginRead(other);
    command({"HGETALL", kUsersPrefix + other}, [this, other, read](redisReply* all) {
        const std::vector<std::string> since = endRead(read);
        if (!all || all->type != REDIS_REPLY_ARRAY) return;
        const UserRegistry::Origin origin = registry_.origin(other);
        registry_.clearOrigin(origin);
        if (all->elements == 0) {
            mirrored_.erase(other);
            // Expired or empty: nothing to read there, unless it spoke since.
            if (since.empty()) command({"SREM", kInstances, other});
        } else {
            mirrored_.insert(other);
        }
        for (std::size_t k = 0; k + 1 < all->elements; k += 2) {
            const std::optional<int> id = wire::readUserId(replyText(all->element[k]));
            User u;
            if (!id || !decodeUser(replyText(all->element[k + 1]), u)) continue;
            registry_.putRemote(origin, *id, std::move(u));
        }
        // One instance's events come in the order it made them, each setting one user, so
        // playing again those that came during the read leaves every user as they stand now.
        for (const std::string& payload : since) apply(other, payload, true);
    });
}

// Each read has its own number, so two overlapping reads of one instance each collect their own
// events.
std::uint64_t SharedDirectory::beginRead(const std::string& other) {
    const std::uint64_t read = nextRead_++;
    reads_.emplace(read, Read{other, {}});
    return read;
}

std::vector<std::string> SharedDirectory::endRead(std::uint64_t read) {
    const auto it = reads_.find(read);
    if (it == reads_.end()) return {};
    std::vector<std::string> events = std::move(it->second.events);
    reads_.erase(it);
    return events;
}

void SharedDirectory::onEvent(const std::string& payload) {
    const std::optional<wire::SharedEvent> event = wire::readSharedEvent(payload);
    if (!event) return;
    const std::string other(event->instance);
    if (other.empty() || other == instance_) return;
    for (auto& [id, read] : reads_) {
        if (read.other == other) read.events.push_back(payload);
    }
    apply(other, payload, false);
}

void SharedDirectory::apply(const std::string& other, const std::string& payload, bool replayed) {
    const std::optional<wire::SharedEvent> event = wire::readSharedEvent(payload);
    if (!event) return;
    const UserRegistry::Origin origin = registry_.origin(other);
    if (event->kind == wire::kStoppedEvent) {
        registry_.clearOrigin(origin);
        mirrored_.erase(other);
        return;
    }
    if (event->kind == wire::kPublishedEvent) {
        if (!replayed) fetch(other);  // played again, its own read is already on the way
        return;
    }
    if (!event->id) return;
    if (event->kind == wire::kUserRemovedEvent) {
        registry_.removeRemote(origin, *event->id);
    } else if (event->kind == wire::kUserPutEvent && event->user) {
        User u;
        if (decodeUser(*event->user, u)) {
            registry_.putRemote(origin, *event->id, std::move(u));
            mirrored_.insert(other);
        }
    }
}

void SharedDirectory::stop(std::function<void()> done) {
    refreshTimer_.cancel();
    reconnectTimer_.cancel();
    registry_.onLocalChange = nullptr;
    if (!joined_) {
        stopping_ = true;
        for (auto* link : {&commands_, &events_}) {
            if (*link) (*link)->close(true);
        }
        asio::post(io_, std::move(done));
        return;
    }
    stopped_ = std::move(done);
    command({"DEL", ownKey_});
    command({"SREM", kInstances, instance_});
    command({"PUBLISH", kEvents, wire::stoppedEvent(instance_)}, [this](redisReply*) {
        stopping_ = true;
        for (auto* link : {&commands_, &events_}) {
            if (*link) (*link)->close(false);
        }
    });
    // Redis that stopped answering must not hold the shut-down.
    auto guard = std::make_shared<asio::steady_timer>(io_, std::chrono::seconds(2));
    guard->async_wait([this, guard, alive = alive_](const asio::error_code& ec) {
        if (ec || !*alive || !stopped_) return;
        auto f = std::move(stopped_);
        stopped_ = nullptr;
        f();
    });
}

}  // namespace plx::dirsrv
