// An answering program (listeners on 2000 and 2001, call control, a real chat window and
// log) and a raw caller over real TCP; for tests inside their own network namespace.
#pragma once

#include "core/activity_log.h"
#include "core/connections.h"
#include "call/frm_busy_notify.h"
#include "call/frm_call_in.h"
#include "call/call_control.h"
#include "chat/frm_chat.h"
#include "core/engine_binding.h"
#include "support/call_side.h"
#include "support/fakes.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace plx::test {


// Lets pending events run for a while (to see that something does NOT happen).
inline void settle(int ms = 300) { QTest::qWait(ms); }

class RawPeer {
public:
    explicit RawPeer(const char* sourceAddress = "127.0.0.1") : source_(sourceAddress) {}
    // True once connected; false when the attempt failed or the far side cut it off.
    bool connectTo(std::uint16_t port, const char* host = "127.0.0.1") {
        socket_ = std::make_unique<QTcpSocket>();
        ended_ = false;
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { received_ += socket_->readAll(); });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this] { ended_ = true; });
        QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, [this] { ended_ = true; });
        socket_->bind(QHostAddress(QString::fromLatin1(source_)), 0);
        socket_->connectToHost(QString::fromLatin1(host), port);
        waitUntil([this] { return ended_ || socket_->state() == QAbstractSocket::ConnectedState; });
        return !ended_ && socket_->state() == QAbstractSocket::ConnectedState;
    }
    // The connection ended (refused, reset or closed by the far side).
    bool waitEnded(int ms = 5000) {
        return waitUntil([this] { return ended_ || socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    void send(const std::string& bytes) {
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_->flush();
    }
    bool waitReceived(const std::string& bytes, int ms = 5000) {
        return waitUntil([&] { return received_.toStdString().find(bytes) != std::string::npos; }, ms);
    }
    bool waitClosed(int ms = 5000) {
        return waitUntil([this] { return socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    std::string received() const { return received_.toStdString(); }
    void clear() { received_.clear(); }
    void close() { socket_->close(); }
    bool open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

private:
    const char* source_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
    bool ended_ = false;
};

struct AnsweringSide {
    RecordingMessages messages;
    RecordingSound sound;
    RecordingIndicators indicators;
    SideState state;
    ActivityLog log;
    EngineBinding engine;
    Connections net;
    FrmChat chat{state.chat};
    int connectDialogHides = 0;
    int rateReadoutResets = 0;
    SideCallEvents events{state};
    CallServices services{net,      state.call, state.settings, state.media.counters, log,
                          messages, indicators, sound,          engine,               chat,
                          events,   [this] { ++connectDialogHides; }, [this] { ++rateReadoutResets; },
                          listUsers(state.directory)};
    FrmCallIn callIn;
    FrmBusyNotify busy;
    std::unique_ptr<CallControl> control;

    AnsweringSide() {
        log.setClock([] { return std::string("DATE"); });
        state.settings.Name = "Bob";
        state.settings.Location = "Paris";
        EXPECT_FALSE(net.ipdControl.initialise());
        EXPECT_FALSE(net.ipdPlx.initialise());
        EXPECT_FALSE(net.ippControl.initialise());
        EXPECT_FALSE(net.ippClient.initialise());
        control = std::make_unique<CallControl>(services, callIn, busy);
        // As the shell wires it: received chat goes to the chat window.
        control->dataLink().setChatSink(
            [this](std::string_view message, std::int32_t expected) { chat.receive(message, expected); });
        EXPECT_FALSE(net.ipdControl.listen(kControlPort));
        EXPECT_FALSE(net.ipdPlx.listen(kDataPort));
    }
    ~AnsweringSide() {
        control.reset();
        net.ipdControl.release();
        net.ipdPlx.release();
        net.ippControl.release();
        net.ippClient.release();
    }
    bool logHas(const std::string& text) const {
        for (const auto& l : log.lines())
            if (l == "DATE: " + text) return true;
        return false;
    }
    std::string logText() const {
        std::string all;
        for (const auto& l : log.lines()) all += l + "\n";
        return all;
    }
};

// The side takes an auto-accepted call from the raw peers; true once its data connection is open.
inline bool answerCall(AnsweringSide& side, RawPeer& control, RawPeer& data) {
    side.state.settings.AutoAccept = true;
    if (!control.connectTo(kControlPort)) return false;
    control.send("RQC;Ann;Boston;9:05;");
    return control.waitReceived("RRS;YES;") && data.connectTo(kDataPort) &&
           waitUntil([&] { return side.state.call.dataConnState == kDataOpen; });
}

// This side's client connected to a listener of the test at 127.0.0.3, which plays the far end.
struct FarListener {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray got;
    bool connect(tcp::TcpClient& client, std::uint16_t port) {
        if (!server.listen(QHostAddress(QStringLiteral("127.0.0.3")), port)) return false;
        if (client.setRemoteHost("127.0.0.3")) return false;
        client.setRemotePort(port);
        if (client.connectToRemote()) return false;
        if (!waitUntil([&] { return client.isConnected() && server.hasPendingConnections(); })) return false;
        socket.reset(server.nextPendingConnection());
        QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] { got += socket->readAll(); });
        return true;
    }
    void send(const std::string& bytes) { socket->write(QByteArray::fromStdString(bytes)); }
    bool closedByPeer() {
        return waitUntil([this] { return socket->state() == QAbstractSocket::UnconnectedState; });
    }
};

}  // namespace plx::test
