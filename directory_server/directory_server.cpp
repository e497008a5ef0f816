#include "directory_server/directory_server.h"

#include "wire/directory_protocol.h"

#include <algorithm>

namespace plx::dirsrv {

// A listener that takes both families reports IPv4 clients as mapped IPv6 addresses; these are
// turned back into the plain dotted form, so a client looks the same on either kind of listener.
std::string dottedAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// State of one admitted connection. Pending handlers hold it by shared_ptr, so it can outlive its
// entry in sessions_; `closed` tells them that drop has already run.
struct DirectoryServer::Session {
    explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    int id = 0;
    // Rises with each admission, whereas ids are used again.
    std::uint64_t serial = 0;
    AddressKey address{};
    std::string peer, ownHost;
    std::uint16_t ownPort = 0;
    MessageCutter cutter;
    std::deque<Reply> replies;
    // Total size of the queued replies, including the one being written.
    std::size_t unsent = 0;
    // True while an async_write is under way; a second one would mix its bytes into the first.
    bool writing = false;
    bool loggedIn = false;
    bool closed = false;
};

// Mixes in the address bytes one by one, so their order counts. The multiplication wraps, which is
// well defined for unsigned numbers.
std::size_t DirectoryServer::AddressHash::operator()(const AddressKey& a) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : a) h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

DirectoryServer::DirectoryServer(asio::io_context& io, ServerOptions options)
    : io_(io), options_(std::move(options)), registry_(options_.listLimit), sweep_(io), acceptPause_(io),
      deadLink_(deadLinkSettings(options_.deadLinkTimeout)) {}

DirectoryServer::~DirectoryServer() { stop(); }

// Opens what it can: an endpoint that fails is logged and skipped, and the result is false only if
// none is left. Each step runs only while ec is clear, so the first error is the one reported.
bool DirectoryServer::start() {
    for (const auto& endpoint : options_.listen) {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
        asio::error_code ec;
        acceptor->open(endpoint.protocol(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        // A v6 listener beside a v4 one on the same port takes only v6; alone it takes both.
        const bool v4Too = std::any_of(options_.listen.begin(), options_.listen.end(), [&](const auto& e) {
            return e.address().is_v4() && e.port() == endpoint.port();
        });
        if (!ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(v4Too), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(4096, ec);
        const std::string where = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]" : endpoint.address().to_string();
        if (ec) {
            logLine(LogLevel::error, "cannot listen on " + where + ":" + std::to_string(endpoint.port()) + ": " + ec.message());
            continue;
        }
        // The port is read back from the socket because an endpoint with port 0 gets its number
        // from the system.
        logLine(LogLevel::info, "listening on port " + std::to_string(acceptor->local_endpoint().port()) + " (" + where + ")");
        acceptors_.push_back(std::move(acceptor));
    }
    if (acceptors_.empty()) return false;
    // Accepting starts once the list is complete, as listeners are addressed by their index in it.
    for (std::size_t i = 0; i < acceptors_.size(); ++i) accept(i);
    sweepIdle();
    return true;
}

void DirectoryServer::stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto& a : acceptors_) {
        asio::error_code ec;
        a->close(ec);
    }
    sweep_.cancel();
    acceptPause_.cancel();
    // drop erases from sessions_, so the loop needs a copy of the pointers.
    std::vector<std::shared_ptr<Session>> all;
    for (auto& [id, s] : sessions_) all.push_back(s);
    for (auto& s : all) drop(s, "server stopping");
}

// A closed acceptor has no local endpoint, so after stop the list is empty.
std::vector<std::uint16_t> DirectoryServer::ports() const {
    std::vector<std::uint16_t> out;
    for (const auto& a : acceptors_) {
        asio::error_code ec;
        const auto e = a->local_endpoint(ec);
        if (!ec) out.push_back(e.port());
    }
    return out;
}

std::string DirectoryServer::countersLine() const {
    return "clients " + std::to_string(sessions_.size()) + ", users " + std::to_string(registry_.localOnline()) +
           " here and " + std::to_string(registry_.online()) + " in all, connections " + std::to_string(counters_.accepted) +
           ", log-ins " + std::to_string(counters_.logins) + ", look-ups " + std::to_string(counters_.lookUps) +
           ", lists " + std::to_string(counters_.lists) + ", refusals " + std::to_string(counters_.refusals) +
           ", dropped " + std::to_string(counters_.drops);
}

// Keeps one accept pending per listener by calling itself after each result. Closing the acceptor
// ends the chain with operation_aborted.
void DirectoryServer::accept(std::size_t listener) {
    if (stopped_) return;
    acceptors_[listener]->async_accept([this, listener](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (stopped_ || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Warns once per run of failures; the flag is cleared by the next connection accepted
            // on any listener.
            if (!pausedAccepting_) logLine(LogLevel::warn, "accepting: " + ec.message());
            // Out of descriptors or buffers: try again shortly instead of spinning.
            pausedAccepting_ = true;
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
            // The handler holds the timer, which would otherwise be destroyed on return and cancel
            // the wait.
            timer->async_wait([this, listener, timer](const asio::error_code& e) {
                if (!e) accept(listener);
            });
            return;
        }
        pausedAccepting_ = false;
        admit(std::move(socket));
        accept(listener);
    });
}

// A refused connection: held open up to 2 s while what the client sends is read and thrown
// away, then closed. Only the pending waits own it, so it goes when the last one completes.
struct DirectoryServer::Refused {
    Refused(asio::ip::tcp::socket s, asio::io_context& io) : socket(std::move(s)), deadline(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
};

void DirectoryServer::refuse(asio::ip::tcp::socket socket, std::string_view text) {
    ++counters_.refusals;
    // Best effort: the text fits any socket buffer; then a lingering close, so the text
    // is not lost to a reset when the client already sent something.
    asio::error_code ec;
    socket.non_blocking(true, ec);
    socket.send(asio::buffer(text.data(), text.size()), 0, ec);
    socket.shutdown(asio::socket_base::shutdown_send, ec);
    auto r = std::make_shared<Refused>(std::move(socket), io_);
    r->deadline.expires_after(std::chrono::seconds(2));
    r->deadline.async_wait([r](const asio::error_code&) {
        asio::error_code e;
        r->socket.close(e);
    });
    drainRefused(r);
}

void DirectoryServer::drainRefused(const std::shared_ptr<Refused>& r) {
    r->socket.async_wait(asio::socket_base::wait_read, [this, r](const asio::error_code& e) {
        if (e) return;  // closed at the deadline
        asio::error_code ec;
        const std::size_t n = r->socket.read_some(asio::buffer(readBuffer_), ec);
        if (ec == asio::error::would_block || (!ec && n > 0)) {
            drainRefused(r);
            return;
        }
        r->deadline.cancel();  // the client closed first
    });
}

void DirectoryServer::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    const auto local = socket.local_endpoint(ec);
    if (ec) return;
    AddressKey key{};
    const asio::ip::address_v6 v6 = remote.address().is_v4()
                                        ? asio::ip::make_address_v6(asio::ip::v4_mapped, remote.address().to_v4())
                                        : remote.address().to_v6();
    key = v6.to_bytes();
    const std::string peer = dottedAddress(remote.address());
    if (sessions_.size() >= options_.maxClients) {
        refuse(std::move(socket), wire::textReply(wire::kRefusal, "The directory is full, please try again later."));
        logLine(LogLevel::debug, "refused " + peer + ": directory full");
        return;
    }
    auto& count = perAddress_[key];
    if (count >= options_.maxPerAddress) {
        // MSG, not BSY: a refused client keeps its directory address.
        refuse(std::move(socket), wire::textReply(wire::kServerMessage, "Too many connections from your address, please try again later."));
        logLine(LogLevel::debug, "refused " + peer + ": too many connections from it");
        return;
    }
    ++count;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    std::string failed;
    if (!applyDeadLinkSettings(socket.native_handle(), deadLink_, failed) && !deadLinkWarned_) {
        deadLinkWarned_ = true;  // once: the same refusal would come for every client
        logLine(LogLevel::warn, failed + "; clients that vanish stay listed");
    }
    auto s = std::make_shared<Session>(std::move(socket));
    s->id = takeId();
    s->serial = nextSerial_++;
    s->address = key;
    s->peer = peer;
    s->ownHost = dottedAddress(local.address());
    s->ownPort = local.port();
    sessions_.emplace(s->id, s);
    waiting_.emplace_back(std::chrono::steady_clock::now() + options_.loginTimeout, s);
    ++counters_.accepted;
    logLine(LogLevel::debug, "connection " + std::to_string(s->id) + " from " + peer);
    waitForData(s);
}

// Takes a returned id first, so numbers grow only when more sessions are open at once than before.
int DirectoryServer::takeId() {
    if (!freeIds_.empty()) {
        const int id = freeIds_.top();
        freeIds_.pop();
        return id;
    }
    return nextId_++;
}

void DirectoryServer::waitForData(const std::shared_ptr<Session>& s) {
    // Waits for readiness without reading, so an idle client ties up no buffer. The captured
    // pointer keeps the session alive until the handler has run.
    s->socket.async_wait(asio::socket_base::wait_read, [this, s](const asio::error_code& ec) {
        if (s->closed) return;
        if (ec) {
            drop(s, "closed");
            return;
        }
        onReadable(s);
    });
}

void DirectoryServer::onReadable(const std::shared_ptr<Session>& s) {
    // A bounded number of reads per wake-up keeps one busy client from starving the rest.
    for (int round = 0; round < 4; ++round) {
        asio::error_code ec;
        const std::size_t n = s->socket.read_some(asio::buffer(readBuffer_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec || n == 0) {
            drop(s, ec == asio::error::eof         ? "closed"
                    : ec == asio::error::timed_out ? "its host stopped answering"
                                                   : "read failed");
            return;
        }
        const bool fits = s->cutter.feed(std::string_view(readBuffer_.data(), n),
                                         [&](std::string_view message) { return handleMessage(s, message); });
        if (s->closed) return;
        if (!fits) {
            drop(s, "message too long");
            return;
        }
        if (n < readBuffer_.size()) break;
    }
    waitForData(s);
}

bool DirectoryServer::handleMessage(const std::shared_ptr<Session>& s, std::string_view message) {
    const std::string_view code = wire::directoryCode(message);
    if (code == wire::kEmailLookup) ++counters_.lookUps;
    if (code == wire::kUserListRequest) ++counters_.lists;
    auto replies = registry_.handle(s->id, s->peer, message, s->ownHost, s->ownPort);
    if (code == wire::kLogin && registry_.user(s->id)) {
        ++counters_.logins;
        if (!s->loggedIn) logLine(LogLevel::info, "log-in of " + registry_.user(s->id)->name + " at " + s->peer);
        s->loggedIn = true;
    }
    for (Reply& r : replies) {
        if (!queue(s, std::move(r))) return false;
    }
    return true;
}

bool DirectoryServer::queue(const std::shared_ptr<Session>& s, Reply reply) {
    // Limits the memory a slow reader can take: with maxUnsent 1000 and 900 waiting, a reply of
    // 100 is queued and one of 101 ends the session.
    if (s->unsent + reply.size() > options_.maxUnsent) {
        drop(s, "reads too slowly (reply queue full)");
        return false;
    }
    s->unsent += reply.size();
    s->replies.push_back(std::move(reply));
    if (!s->writing) writeNext(s);
    return true;
}

void DirectoryServer::writeNext(const std::shared_ptr<Session>& s) {
    if (s->closed || s->replies.empty()) {
        s->writing = false;
        return;
    }
    s->writing = true;
    // The buffers point into the front reply, so it stays queued until the write completes. Adding
    // to the back of a deque does not move it.
    const Reply& r = s->replies.front();
    std::array<asio::const_buffer, 2> buffers{asio::buffer(r.head),
                                              r.body ? asio::buffer(*r.body) : asio::const_buffer()};
    asio::async_write(s->socket, buffers, [this, s](const asio::error_code& ec, std::size_t) {
        // drop has emptied the queue in this case, so front() must not be touched.
        if (s->closed) return;
        if (ec) {
            drop(s, "write failed");
            return;
        }
        s->unsent -= s->replies.front().size();
        s->replies.pop_front();
        writeNext(s);
    });
}

// May be called more than once for a session; only the first call acts. The flag is set before the
// socket is closed, so handlers cancelled by the close return at once.
void DirectoryServer::drop(const std::shared_ptr<Session>& s, const char* why) {
    if (s->closed) return;
    s->closed = true;
    asio::error_code ec;
    s->socket.close(ec);
    s->replies.clear();
    sessions_.erase(s->id);
    registry_.disconnected(s->id);
    // The id is released only after the registry has forgotten it, so that a new session cannot
    // inherit the old user.
    freeIds_.push(s->id);
    auto it = perAddress_.find(s->address);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    // Compares the wording of the reason, so changing these texts at a call site changes what is
    // counted.
    if (std::string_view(why) != "closed" && std::string_view(why) != "server stopping") ++counters_.drops;
    // A user's coming and going at info, bare connections only at debug.
    logLine(s->loggedIn ? LogLevel::info : LogLevel::debug, "connection " + std::to_string(s->id) + " ended: " + why);
}

void DirectoryServer::sweepIdle() {
    const auto now = std::chrono::steady_clock::now();
    while (!waiting_.empty() && waiting_.front().first <= now) {
        // Entries are weak references, so sessions that have ended or logged in are simply passed
        // over.
        if (auto s = waiting_.front().second.lock(); s && !s->closed && !s->loggedIn) drop(s, "no log-in in time");
        waiting_.pop_front();
    }
    // Checks four times per timeout within bounds: 2 s gives every 500 ms, 10 s gives the upper
    // limit of 1000 ms. A client may therefore stay up to one period beyond its deadline.
    const auto period = std::clamp(options_.loginTimeout / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
    sweep_.expires_after(period);
    sweep_.async_wait([this](const asio::error_code& ec) {
        if (!ec && !stopped_) sweepIdle();
    });
}

}  // namespace plx::dirsrv
