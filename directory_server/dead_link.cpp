#include "directory_server/dead_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plx::dirsrv {

DeadLinkSettings deadLinkSettings(std::chrono::milliseconds limit) {
    // Probes from half the limit on, three to a half; with a user time-out set the kernel
    // gives up at the first probe past it, so the limit holds for silent and stuck links alike.
    const long long ms = std::max<long long>(limit.count(), 1000);
    DeadLinkSettings s;
    s.keepIdleSeconds = static_cast<int>(std::max<long long>(1, ms / 2000));
    s.keepIntervalSeconds = static_cast<int>(std::max<long long>(1, ms / 6000));
    s.keepProbes = 3;
    s.userTimeoutMs = static_cast<int>(std::min<long long>(ms, 0x7fffffff));
    return s;
}

bool applyDeadLinkSettings(int fd, const DeadLinkSettings& settings, std::string& error) {
    struct Option {
        int level, name, value;
        const char* label;
    };
    const Option options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, settings.keepIdleSeconds, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, settings.keepIntervalSeconds, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, settings.keepProbes, "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, settings.userTimeoutMs, "TCP_USER_TIMEOUT"},
    };
    for (const Option& o : options) {
        if (::setsockopt(fd, o.level, o.name, &o.value, sizeof o.value) != 0) {
            error = std::string("setsockopt ") + o.label + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace plx::dirsrv
