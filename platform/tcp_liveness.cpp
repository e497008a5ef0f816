#include "platform/tcp_liveness.h"
#include "platform/log_categories.h"

#include <QAbstractSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <cerrno>

namespace plx::tcp {

bool applyDeadLinkTimeouts(QAbstractSocket& socket) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) return false;
    struct Option {
        int level, name, value;
        const char* label;
    };
    const Option options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes, "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs, "TCP_USER_TIMEOUT"},
    };
    bool ok = true;
    for (const Option& o : options) {
        if (setsockopt(static_cast<int>(fd), o.level, o.name, &o.value, sizeof o.value) != 0) {
            qCWarning(plxNet, "parlix: setsockopt %s: %s", o.label, std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

}  // namespace plx::tcp
