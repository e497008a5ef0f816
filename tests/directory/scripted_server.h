// A scripted TCP peer for tests: listens on loopback, records what arrives, sends what the
// test says, and may answer each arrival by a rule.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "support/wait.h"

#include <functional>
#include <vector>

namespace plx::test {

class ScriptedServer : public QObject {
public:
    // Rule run for each arrival on a connection: (connection, bytes of this arrival).
    std::function<void(QTcpSocket*, const QByteArray&)> onData;
    std::vector<QTcpSocket*> peers;
    QByteArray received;  // everything from every connection, in order
    int closedPeers = 0;

    explicit ScriptedServer(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost) {
        listening = server.listen(address, port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                peers.push_back(s);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray bytes = s->readAll();
                    received += bytes;
                    if (onData) onData(s, bytes);
                });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++closedPeers; });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    bool waitForPeers(std::size_t count, int ms = 10000) {
        for (int waited = 0; peers.size() < count && waited < ms; waited += 10) QTest::qWait(10);
        return peers.size() >= count;
    }
    bool waitForBytes(const QByteArray& part, int ms = 10000) {
        for (int waited = 0; !received.contains(part) && waited < ms; waited += 10) QTest::qWait(10);
        return received.contains(part);
    }
    void send(const QByteArray& bytes, std::size_t peer = 0) {
        if (peer < peers.size()) {
            peers[peer]->write(bytes);
            peers[peer]->flush();
        }
    }

    QTcpServer server;
    bool listening = false;
};

}  // namespace plx::test
