// The TCP server control: listens on a port and numbers its connections.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"
#include "platform/tcp_liveness.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace plx::tcp {

using detail::makeError;

struct TcpServer::Connection {
    QTcpSocket* socket = nullptr;  // child of the server control
    Framer framer;
    std::unique_ptr<QTimer> deadline;  // until the connection is claimed
};

TcpServer::TcpServer(std::size_t bufferSize, QObject* parent) : QObject(parent), bufferSize_(bufferSize) {}

TcpServer::~TcpServer() {
    for (auto& [number, c] : connections_) {
        c->socket->disconnect(this);
        c->socket->abort();
    }
    if (server_ != nullptr) server_->disconnect(this);
}

Error TcpServer::initialise() {
    if (server_ == nullptr) {
        server_ = new QTcpServer(this);  // owned through the parent
        connect(server_, &QTcpServer::newConnection, this, &TcpServer::onNewConnection);
    }
    initialised_ = true;
    return {};
}

void TcpServer::release() {
    // Shut-down path: listening stops and connections go without events.
    stopListening();
    closeAllQuietly();
    initialised_ = false;
}

void TcpServer::closeAllQuietly() {
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [number, c] : connections) {
        c->socket->disconnect(this);
        detail::retire(c->socket);
    }
}

Error TcpServer::listen(std::uint16_t port) {
    if (!initialised_) return makeError(kErrNotInitialised);
    if (server_->isListening()) server_->close();
    // Dual stack; IPv4 peers arrive mapped and are shown dotted again (detail::dotted).
    bool listening = server_->listen(QHostAddress::Any, port);
    if (!listening && server_->serverError() != QAbstractSocket::AddressInUseError &&
        server_->serverError() != QAbstractSocket::SocketAccessError) {
        listening = server_->listen(QHostAddress::AnyIPv4, port);  // a system without IPv6
    }
    if (!listening) {
        localPort_ = 0;
        switch (server_->serverError()) {
        case QAbstractSocket::AddressInUseError: return makeError(kErrAddressInUse);
        case QAbstractSocket::SocketAccessError: return makeError(kErrAccessDenied);
        default: return makeError(kErrUnknown);
        }
    }
    localPort_ = server_->serverPort();
    return {};
}

void TcpServer::stopListening() {
    if (server_ != nullptr) server_->close();
    localPort_ = 0;
}

bool TcpServer::isListening() const { return server_ != nullptr && server_->isListening(); }

int TcpServer::lowestFreeNumber() const {
    int n = 1;
    for (const auto& [number, c] : connections_) {  // ordered by number
        if (number != n) break;
        ++n;
    }
    return n;
}

TcpServer::Connection* TcpServer::find(int connection, QTcpSocket* socket) const {
    const auto it = connections_.find(connection);
    if (it == connections_.end()) return nullptr;
    if (socket != nullptr && it->second->socket != socket) return nullptr;
    return it->second.get();
}

void TcpServer::onNewConnection() {
    while (server_->hasPendingConnections()) {
        QTcpSocket* s = server_->nextPendingConnection();
        if (s == nullptr) break;
        s->setParent(this);
        const int number = lowestFreeNumber();
        const std::string remote = detail::dotted(s->peerAddress());
        if (!initialised_ || (admission_ && !admission_(number, remote))) {
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = s;
        c->framer.setMarker(defaultMarker_);
        connections_[number] = std::move(c);
        detail::applyBufferSize(*s, bufferSize_);
        applyDeadLinkTimeouts(*s);
        connect(s, &QTcpSocket::readyRead, this, [this, number, s] { onReadyRead(number, s); });
        connect(s, &QTcpSocket::disconnected, this, [this, number, s] { onDropped(number, s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, number, s] {
            // Reported errors that left the socket closed end the connection.
            if (s->state() != QAbstractSocket::ConnectedState) onDropped(number, s);
        });
        if (claimDeadline_.count() > 0) {
            Connection& added = *connections_[number];
            added.deadline = std::make_unique<QTimer>();
            added.deadline->setSingleShot(true);
            added.deadline->setTimerType(Qt::PreciseTimer);  // never before its time
            // Queued: closing destroys the timer, which must not happen inside its own signal.
            connect(added.deadline.get(), &QTimer::timeout, this, [this, number, s] {
                if (find(number, s) != nullptr) close(number);
            }, Qt::QueuedConnection);
            added.deadline->start(claimDeadline_);
        }
        emit connected(number, 0, QString());
    }
}

void TcpServer::onReadyRead(int connection, QTcpSocket* socket) {
    Connection* c = find(connection, socket);
    if (c == nullptr) return;
    const QByteArray bytes = socket->readAll();
    c->framer.feed(bytes, [this, connection, socket](const QByteArray& piece, bool complete) {
        // A handler may close (and the number be reused); the rest then goes nowhere.
        if (find(connection, socket) != nullptr) emit dataIn(connection, piece, complete);
    });
}

void TcpServer::onDropped(int connection, QTcpSocket* socket) {
    if (find(connection, socket) == nullptr) return;
    if (socket->bytesAvailable() > 0) onReadyRead(connection, socket);
    const auto it = connections_.find(connection);
    if (it == connections_.end() || it->second->socket != socket) return;  // closed meanwhile
    connections_.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    emit disconnected(connection);
}

bool TcpServer::isConnected(int connection) const { return find(connection) != nullptr; }

std::string TcpServer::remoteAddress(int connection) const {
    const Connection* c = find(connection);
    return c != nullptr ? detail::dotted(c->socket->peerAddress()) : std::string();
}

std::string TcpServer::localAddress(int connection) const {
    const Connection* c = find(connection);
    return c != nullptr ? detail::dotted(c->socket->localAddress()) : std::string();
}

std::size_t TcpServer::unsentBytes(int connection) const {
    const Connection* c = find(connection);
    return c != nullptr ? static_cast<std::size_t>(c->socket->bytesToWrite()) : 0;
}

std::size_t TcpServer::queuedBytes(int connection) const {
    const Connection* c = find(connection);
    return c != nullptr ? detail::queuedBytes(*c->socket) : 0;
}

int TcpServer::write(int connection, std::string_view message) {
    if (!initialised_ || message.empty()) return 0;
    Connection* c = find(connection);
    if (c == nullptr) return 0;
    if (static_cast<std::size_t>(c->socket->bytesToWrite()) > bufferSize_) return 0;
    const qint64 taken = c->socket->write(message.data(), static_cast<qint64>(message.size()));
    return taken == static_cast<qint64>(message.size()) ? static_cast<int>(taken) : 0;
}

void TcpServer::close(int connection) {
    const auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    QTcpSocket* s = it->second->socket;
    connections_.erase(it);
    s->disconnect(this);
    detail::retire(s);
    emit disconnected(connection);
}

void TcpServer::claim(int connection) {
    if (Connection* c = find(connection)) c->deadline.reset();
}

void TcpServer::setEomMarker(int connection, std::string marker) {
    if (Connection* c = find(connection)) c->framer.setMarker(std::move(marker));
}

}  // namespace plx::tcp
