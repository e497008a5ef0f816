// Error numbers and the helpers both TCP controls share.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>

#include <QByteArrayView>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace plx::tcp {

std::string describeError(int number) {
    switch (number) {
    case kErrNone: return "No error";
    case kErrNotInitialised: return "TCP/IP control not initialised";
    case kErrAddressInUse: return "Address already in use";
    case kErrNetworkUnreachable: return "Network is unreachable";
    case kErrConnectionReset: return "Connection reset by peer";
    case kErrNotConnected: return "Not connected";
    case kErrTimedOut: return "Connection timed out";
    case kErrConnectionRefused: return "Connection refused";
    case kErrHostUnreachable: return "Host is unreachable";
    case kErrHostNotFound: return "Host not found";
    case kErrInvalidArgument: return "Invalid argument";
    case kErrAccessDenied: return "Permission denied";
    case kErrAlreadyConnected: return "Already connected";
    case kErrUnknown: return "Unknown network error";
    default: return "Network error " + std::to_string(number);
    }
}

namespace detail {

std::string dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return QHostAddress(v4).toString().toStdString();
    return address.toString().toStdString();
}

Error makeError(int number) { return Error{number, describeError(number)}; }

Error socketError(const QAbstractSocket& socket) {
    const QString text = socket.errorString();
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return makeError(kErrConnectionRefused);
    case QAbstractSocket::RemoteHostClosedError: return makeError(kErrConnectionReset);
    case QAbstractSocket::HostNotFoundError: return makeError(kErrHostNotFound);
    case QAbstractSocket::SocketAccessError: return makeError(kErrAccessDenied);
    case QAbstractSocket::SocketTimeoutError: return makeError(kErrTimedOut);
    case QAbstractSocket::AddressInUseError: return makeError(kErrAddressInUse);
    case QAbstractSocket::NetworkError:
        // Qt folds unreachable hosts, unreachable networks and timed-out connects into one
        // code; its text tells them apart.
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return makeError(kErrTimedOut);
        if (text.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive)) return makeError(kErrHostUnreachable);
        if (text.contains(QLatin1String("refused"), Qt::CaseInsensitive)) return makeError(kErrConnectionRefused);
        if (text.contains(QLatin1String("reset"), Qt::CaseInsensitive)) return makeError(kErrConnectionReset);
        return makeError(kErrNetworkUnreachable);
    default: return makeError(kErrUnknown);
    }
}

void applyBufferSize(QAbstractSocket& socket, std::size_t bufferSize) {
    const int size = static_cast<int>(bufferSize);
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, size);
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, size);
    // Speech goes out as one small message every 200 ms: held back for the peer's
    // acknowledgement, two of them would travel together a round trip late.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

std::size_t queuedBytes(const QAbstractSocket& socket) {
    std::size_t queued = static_cast<std::size_t>(std::max<qint64>(0, socket.bytesToWrite()));
    int inKernel = 0;
    const qintptr fd = socket.socketDescriptor();
    if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQ, &inKernel) == 0 && inKernel > 0)
        queued += static_cast<std::size_t>(inKernel);
    return queued;
}

void retire(QAbstractSocket* socket) {
    if (socket == nullptr) return;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Grace period for a peer that stops reading: the socket must not live forever.
        constexpr int kGraceMs = 10000;
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace detail
}  // namespace plx::tcp
