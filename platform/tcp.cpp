// Framing of arriving bytes, error numbers and the helpers both TCP controls share.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"

#include <QByteArrayView>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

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

void Framer::setMarker(std::string marker) {
    marker_ = std::move(marker);
    searched_ = 0;
}

void Framer::reset() {
    pending_.clear();
    searched_ = 0;
}

void Framer::feed(const QByteArray& bytes, const Sink& sink) {
    if (marker_.empty()) {
        if (!bytes.isEmpty()) sink(bytes, true);
        return;
    }
    pending_.append(bytes);

    // Cut first, deliver afterwards: a sink may reset this framer (a handler closing the
    // connection) and must not disturb the cutting.
    std::vector<std::pair<QByteArray, bool>> pieces;
    const QByteArrayView marker(marker_.data(), static_cast<qsizetype>(marker_.size()));
    const qsizetype m = marker.size();
    const qsizetype maxPiece = static_cast<qsizetype>(kMaxPiece);
    // A marker counts only where it begins within the first maxPiece - 1 bytes: once
    // maxPiece bytes have gathered without one, they go out as a full piece, however the
    // stream was split into reads.
    const qsizetype lastStart = maxPiece - 1;
    for (;;) {
        const QByteArrayView window = QByteArrayView(pending_).first(std::min(pending_.size(), lastStart + m));
        const qsizetype at = window.indexOf(marker, searched_);
        if (at >= 0) {
            pieces.emplace_back(pending_.left(at), true);
            pending_.remove(0, at + m);
            searched_ = 0;
            continue;
        }
        searched_ = std::max<qsizetype>(searched_, window.size() - m + 1);
        if (pending_.size() < maxPiece) break;
        // A marker begun in the tail may still complete within the limit.
        bool markerMayFollow = false;
        for (qsizetype p = searched_; p <= lastStart && p < pending_.size(); ++p) {
            if (marker.startsWith(QByteArrayView(pending_).sliced(p))) {
                markerMayFollow = true;
                break;
            }
        }
        if (markerMayFollow) break;
        pieces.emplace_back(pending_.left(maxPiece), false);
        pending_.remove(0, maxPiece);
        searched_ = 0;
    }
    for (const auto& [piece, complete] : pieces) sink(piece, complete);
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
