#include "platform/ssdp_search.h"
#include "platform/log_categories.h"

#include "platform/ssdp_reply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>

namespace plx::tcp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;
// After the first reply kept, others of the same router come within a moment.
constexpr auto kLinger = std::chrono::milliseconds(300);
// Strangers may flood us with replies: what is remembered of them is bounded.
constexpr std::size_t kMaxKept = 16;
constexpr std::size_t kMaxDropsLogged = 8;

constexpr const char* kSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<GatewayDescription> searchGateways(int ms) {
    std::vector<GatewayDescription> kept;
    Socket s;
    if (s.fd() < 0) {
        std::perror("parlix: SSDP socket");
        return kept;
    }
    const unsigned char ttl = 2;  // the router is one hop away; a second for a bridge
    ::setsockopt(s.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    inet_pton(AF_INET, kGroup, &group.sin_addr);
    bool sent = false;
    for (const char* target : kSearchTargets) {
        const std::string search = std::string("M-SEARCH * HTTP/1.1\r\nHOST: ") + kGroup + ":1900\r\nST: " + target +
                                   "\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n\r\n";
        if (::sendto(s.fd(), search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                     sizeof group) >= 0)
            sent = true;
    }
    if (!sent) {
        std::perror("parlix: SSDP sendto");
        return kept;
    }

    std::set<std::string> dropped;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{s.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[2048];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(s.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n <= 0 || length != sizeof sender || sender.sin_family != AF_INET) continue;
        char from[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, from, sizeof from);
        const std::string location = ssdpLocation(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (location.empty()) continue;
        if (!urlOnHost(location, from)) {
            if (dropped.size() < kMaxDropsLogged && dropped.insert(location).second)
                qCWarning(plxNet, "parlix: ignored the gateway reply from %s: its description is elsewhere", from);
            continue;
        }
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const auto& d) { return d.url == location; });
        if (known || kept.size() >= kMaxKept) continue;
        if (kept.empty()) deadline = std::min(deadline, Clock::now() + kLinger);
        kept.push_back({location, from});
    }
    return kept;
}

}  // namespace plx::tcp
