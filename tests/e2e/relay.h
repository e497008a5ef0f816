// A TCP relay of the test's own between two copies: the control port passes through, the
// data port is cut into messages that the relay records and, by its mode, passes on, drops,
// changes, or (as a man in the middle) opens and seals again with keys of its own.
#pragma once

#include "privacy/envelope.h"
#include "privacy/handshake.h"
#include "privacy/identity_key.h"
#include "wire/upgrade_message.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plx::e2e {

enum class RelayMode { Pass, DropOffer, FlipBit, ManInTheMiddle };

// One message as it went by, caller to callee (out) or back.
struct Relayed {
    bool fromCaller = false;
    std::string message;  // without its terminator
    qint64 atUs = 0;      // when it arrived, on the relay's clock
};

class Relay : public QObject {
public:
    // Listens on listenAt (2000, 2001) and connects to target from bindAt.
    Relay(const QHostAddress& listenAt, const QHostAddress& bindAt, const QHostAddress& target)
        : bindAt_(bindAt), target_(target) {
        clock_.start();
        listening_ = control_.listen(listenAt, 2000) && data_.listen(listenAt, 2001);
        for (auto [server, port] : {std::pair{&control_, 2000}, std::pair{&data_, 2001}}) {
            QObject::connect(server, &QTcpServer::newConnection, this, [this, server, port] {
                while (QTcpSocket* in = server->nextPendingConnection()) join(in, port == 2001);
            });
        }
    }
    bool listening() const { return listening_; }

    void setMode(RelayMode mode) {
        mode_ = mode;
        seen_.clear();
        codeWithCaller_.clear();
        codeWithCallee_.clear();
    }
    // Every message of the data connections since the mode was set, in order.
    const std::vector<Relayed>& seen() const { return seen_; }
    // Man in the middle: the codes of its handshakes with the caller and with the callee.
    const std::string& codeWithCaller() const { return codeWithCaller_; }
    const std::string& codeWithCallee() const { return codeWithCallee_; }
    // When the last data connection came in, on the relay's clock.
    qint64 dataOpenedUs() const { return dataOpenedUs_; }
    // The first message of anything but the handshake from one side, after the data
    // connection opened; -1 when there was none.
    qint64 firstMediaUs(bool fromCaller) const {
        for (const Relayed& r : seen_)
            if (r.fromCaller == fromCaller && r.message.compare(0, 3, "UPG") != 0) return r.atUs - dataOpenedUs_;
        return -1;
    }
    // The bytes both ways after the handshake of the last call.
    std::string afterHandshake() const {
        std::string out;
        for (const Relayed& r : seen_)
            if (r.message.compare(0, 3, "UPG") != 0) out += r.message + "<E>";
        return out;
    }
    int count(bool fromCaller, const std::string& code) const {
        int n = 0;
        for (const Relayed& r : seen_) n += r.fromCaller == fromCaller && r.message.compare(0, 3, code) == 0;
        return n;
    }

private:
    // One relayed connection: both sockets, what each side sent not yet cut, and the man in
    // the middle's two handshakes.
    struct Pipe {
        std::unique_ptr<QTcpSocket> caller, callee;
        bool data = false;
        QByteArray fromCaller, fromCallee, waiting;  // waiting: for the callee, before it connected
        int callerEnvelopes = 0;
        privacy::IdentityKey key = privacy::IdentityKey::ephemeralForThisRun();
        std::unique_ptr<privacy::Handshake> towardCaller, towardCallee;
        std::unique_ptr<privacy::Sealer> sealCaller, sealCallee;
        std::unique_ptr<privacy::Opener> openCaller, openCallee;
        std::vector<std::string> heldForCallee, heldForCaller;  // until both handshakes are done
    };

    void join(QTcpSocket* in, bool data) {
        auto pipe = std::make_shared<Pipe>();
        pipe->data = data;
        if (data) dataOpenedUs_ = clock_.nsecsElapsed() / 1000;
        pipe->caller.reset(in);
        pipe->callee = std::make_unique<QTcpSocket>();
        pipes_.push_back(pipe);
        Pipe* p = pipe.get();
        QObject::connect(p->callee.get(), &QTcpSocket::connected, this, [this, p] {
            p->callee->write(p->waiting);
            p->waiting.clear();
        });
        QObject::connect(in, &QTcpSocket::readyRead, this, [this, p] { fromCaller(*p); });
        QObject::connect(p->callee.get(), &QTcpSocket::readyRead, this, [this, p] { fromCallee(*p); });
        QObject::connect(in, &QTcpSocket::disconnected, this, [p] { p->callee->disconnectFromHost(); });
        QObject::connect(p->callee.get(), &QTcpSocket::disconnected, this, [p] { p->caller->disconnectFromHost(); });
        p->callee->bind(bindAt_, 0);
        p->callee->connectToHost(target_, data ? 2001 : 2000);
        if (data && mode_ == RelayMode::ManInTheMiddle) {
            p->towardCaller = std::make_unique<privacy::Handshake>(privacy::Role::Callee, p->key, PLX_CAP_PRIVATE);
            p->towardCallee = std::make_unique<privacy::Handshake>(privacy::Role::Caller, p->key, PLX_CAP_PRIVATE);
            toCallee(*p, wire::upgradeMessage(p->towardCallee->offer()));
        }
    }

    void toCallee(Pipe& p, const std::string& message) {
        const QByteArray bytes = QByteArray::fromStdString(message + "<E>");
        if (p.callee->state() == QAbstractSocket::ConnectedState)
            p.callee->write(bytes);
        else
            p.waiting += bytes;
    }
    void toCaller(Pipe& p, const std::string& message) { p.caller->write(QByteArray::fromStdString(message + "<E>")); }

    // Whole messages off the front of a side's bytes.
    static std::vector<std::string> cut(QByteArray& bytes) {
        std::vector<std::string> out;
        while (bytes.size() >= 8) {
            bool ok = false;
            const qsizetype length = bytes.mid(3, 5).toInt(&ok);
            if (!ok) break;
            if (bytes.size() < 8 + length + 3) break;
            out.push_back(bytes.left(8 + length).toStdString());
            bytes.remove(0, 8 + length + 3);
        }
        return out;
    }

    void fromCaller(Pipe& p) {
        const QByteArray bytes = p.caller->readAll();
        if (!p.data) {
            if (p.callee->state() == QAbstractSocket::ConnectedState)
                p.callee->write(bytes);
            else
                p.waiting += bytes;
            return;
        }
        p.fromCaller += bytes;
        for (std::string m : cut(p.fromCaller)) {
            seen_.push_back({true, m, clock_.nsecsElapsed() / 1000});
            const bool upgrade = m.compare(0, 3, "UPG") == 0, envelope = m.compare(0, 3, "ENV") == 0;
            if (mode_ == RelayMode::DropOffer && upgrade) continue;
            if (mode_ == RelayMode::FlipBit && envelope && ++p.callerEnvelopes == 3) m[m.size() / 2] ^= 0x10;
            if (mode_ == RelayMode::ManInTheMiddle) {
                middleFromCaller(p, m);
                continue;
            }
            toCallee(p, m);
        }
    }

    void fromCallee(Pipe& p) {
        const QByteArray bytes = p.callee->readAll();
        if (!p.data) {
            p.caller->write(bytes);
            return;
        }
        p.fromCallee += bytes;
        for (const std::string& m : cut(p.fromCallee)) {
            seen_.push_back({false, m, clock_.nsecsElapsed() / 1000});
            if (mode_ == RelayMode::ManInTheMiddle) {
                middleFromCallee(p, m);
                continue;
            }
            toCaller(p, m);
        }
    }

    static std::optional<wire::UpgradeMessage> upgradeIn(const std::string& m) {
        if (m.compare(0, 3, "UPG") != 0) return std::nullopt;
        return wire::parseUpgrade(std::string_view(m).substr(8));
    }

    // The caller's handshake ends here; what it seals is opened and sealed again for the callee.
    void middleFromCaller(Pipe& p, const std::string& m) {
        if (const auto u = upgradeIn(m)) {
            if (u->kind == wire::UpgradeMessage::kOffer) {
                if (const auto answer = p.towardCaller->answer(*u)) toCaller(p, wire::upgradeMessage(*answer));
            } else if (u->kind == wire::UpgradeMessage::kReveal && p.towardCaller->acceptReveal(*u)) {
                const privacy::SessionKeys keys = p.towardCaller->keys();
                p.sealCaller = std::make_unique<privacy::Sealer>(keys.send);
                p.openCaller = std::make_unique<privacy::Opener>(keys.receive);
                codeWithCaller_ = p.towardCaller->code();
                flushHeld(p);
            }
            return;
        }
        if (m.compare(0, 3, "ENV") != 0 || !p.openCaller) return;
        if (const auto inner = p.openCaller->open(std::string_view(m).substr(8))) {
            p.heldForCallee.push_back(*inner);
            flushHeld(p);
        }
    }

    void middleFromCallee(Pipe& p, const std::string& m) {
        if (const auto u = upgradeIn(m)) {
            if (u->kind != wire::UpgradeMessage::kAnswer) return;
            if (const auto reveal = p.towardCallee->reveal(*u)) {
                toCallee(p, wire::upgradeMessage(*reveal));
                const privacy::SessionKeys keys = p.towardCallee->keys();
                p.sealCallee = std::make_unique<privacy::Sealer>(keys.send);
                p.openCallee = std::make_unique<privacy::Opener>(keys.receive);
                codeWithCallee_ = p.towardCallee->code();
                flushHeld(p);
            }
            return;
        }
        if (m.compare(0, 3, "ENV") != 0 || !p.openCallee) return;
        if (const auto inner = p.openCallee->open(std::string_view(m).substr(8))) {
            p.heldForCaller.push_back(*inner);
            flushHeld(p);
        }
    }

    void flushHeld(Pipe& p) {
        if (p.sealCallee) {
            for (const std::string& m : p.heldForCallee) toCallee(p, p.sealCallee->seal(m));
            p.heldForCallee.clear();
        }
        if (p.sealCaller) {
            for (const std::string& m : p.heldForCaller) toCaller(p, p.sealCaller->seal(m));
            p.heldForCaller.clear();
        }
    }

    QElapsedTimer clock_;
    qint64 dataOpenedUs_ = 0;
    QTcpServer control_, data_;
    QHostAddress bindAt_, target_;
    bool listening_ = false;
    RelayMode mode_ = RelayMode::Pass;
    std::vector<std::shared_ptr<Pipe>> pipes_;
    std::vector<Relayed> seen_;
    std::string codeWithCaller_, codeWithCallee_;
};

}  // namespace plx::e2e
