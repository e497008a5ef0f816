#include "directory_server/directory_server.h"

#include <QTcpSocket>

#include <cstdio>

namespace plx::dirsrv {

namespace {

const QByteArray kEnd = "<ET>";
// A client message longer than this without "<ET>" is not one of ours.
constexpr qsizetype kMaxMessage = 32767;

void logLine(const QString& text) {
    std::fprintf(stderr, "plx_directory_server: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QString dottedAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

DirectoryServer::DirectoryServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &DirectoryServer::onNewConnection);
}

DirectoryServer::~DirectoryServer() {
    for (auto& [id, c] : clients_) {
        c.socket->disconnect(this);
        c.socket->abort();
    }
}

bool DirectoryServer::listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) {
        logLine("cannot listen on port " + QString::number(port) + ": " + server_.errorString());
        return false;
    }
    logLine("listening on port " + QString::number(server_.serverPort()));
    return true;
}

int DirectoryServer::lowestFreeId() const {
    int id = 1;
    for (const auto& [used, c] : clients_) {
        if (used != id) break;
        ++id;
    }
    return id;
}

void DirectoryServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        if (clients_.size() >= kMaxClients) {
            socket->write("BSY;The directory is full, please try again later.;" + kEnd);
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            logLine("refused " + dottedAddress(socket->peerAddress()) + ": directory full");
            continue;
        }
        const int id = lowestFreeId();
        clients_[id] = Client{socket, {}};
        logLine("connection " + QString::number(id) + " from " + dottedAddress(socket->peerAddress()));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id, "closed"); });
    }
}

void DirectoryServer::onReadyRead(int id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    QTcpSocket* socket = it->second.socket;
    QByteArray& pending = it->second.pending;
    pending += socket->readAll();
    const QString peer = dottedAddress(socket->peerAddress());
    const std::string peerText = peer.toStdString();
    const std::string ownHost = dottedAddress(socket->localAddress()).toStdString();
    const int ownPort = server_.serverPort();
    qsizetype end;
    while ((end = pending.indexOf(kEnd)) >= 0) {
        const QByteArray message = pending.left(end);
        pending.remove(0, end + kEnd.size());
        const bool wasUser = registry_.user(id) != nullptr;
        for (const std::string& reply : registry_.handle(id, peerText, std::string_view(message.constData(), message.size()),
                                                         ownHost, ownPort)) {
            socket->write(reply.data(), static_cast<qint64>(reply.size()));
        }
        if (!wasUser && registry_.user(id)) {
            logLine("log-in of " + QString::fromStdString(registry_.user(id)->name) + " at " + peer);
        }
        emit messageHandled(peer, message);
        if (clients_.find(id) == clients_.end()) return;  // dropped while handling
    }
    if (pending.size() > kMaxMessage) drop(id, "message too long");
}

void DirectoryServer::drop(int id, const char* why) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    QTcpSocket* socket = it->second.socket;
    clients_.erase(it);
    registry_.disconnected(id);
    logLine("connection " + QString::number(id) + " ended: " + why);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

}  // namespace plx::dirsrv
