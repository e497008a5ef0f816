// A User Directory server on TCP: one registry, one connection per client, messages cut
// at "<ET>".
#pragma once

#include "directory_server/user_registry.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <map>

class QTcpSocket;

namespace plx::dirsrv {

class DirectoryServer : public QObject {
    Q_OBJECT
public:
    explicit DirectoryServer(QObject* parent = nullptr);
    ~DirectoryServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    UserRegistry& registry() { return registry_; }
    std::size_t connections() const { return clients_.size(); }

signals:
    void messageHandled(const QString& peer, const QByteArray& message);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray pending;
    };
    void onNewConnection();
    void onReadyRead(int id);
    void drop(int id, const char* why);
    int lowestFreeId() const;

    QTcpServer server_;
    UserRegistry registry_;
    std::map<int, Client> clients_;
};

// Dotted form of an address, IPv4-mapped IPv6 addresses included.
QString dottedAddress(const QHostAddress& address);

}  // namespace plx::dirsrv
