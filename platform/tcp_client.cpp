// The TCP client control: one outgoing connection at a time.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"
#include "platform/tcp_liveness.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QTcpSocket>

#include <algorithm>

namespace plx::tcp {

using detail::makeError;

// Carries one outgoing connection: a host becomes a list of candidate addresses, connectToRemote()
// works through them, and received bytes pass through the framer to dataIn. socket_ is set from
// the start of an attempt until dropSocket(), while connectedState_ turns true only once the
// opening is announced, so together they tell idle, under way and open apart. generation_ is
// raised when a connection is started, closed, released or lost, which lets queued events and
// half-delivered reads see that they are stale. initialise(), a host and a non-zero port must come
// before connectToRemote().
TcpClient::TcpClient(std::size_t bufferSize, QObject* parent) : QObject(parent), bufferSize_(bufferSize) {}

// Signals are cut before abort(), which could otherwise call back into a control being destroyed.
// The socket itself is freed as a child object.
TcpClient::~TcpClient() {
    if (socket_ != nullptr) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

Error TcpClient::initialise() {
    initialised_ = true;
    return {};
}

void TcpClient::release() {
    // Shut-down path: the connection goes without events.
    ++generation_;
    dropSocket();
    initialised_ = false;
}

// Blocks during the name lookup; a literal address skips it.
Error TcpClient::setRemoteHost(const std::string& host) {
    if (!initialised_) return makeError(kErrNotInitialised);
    const QString name = QString::fromStdString(host).trimmed();
    if (name.isEmpty()) return makeError(kErrHostNotFound);

    std::vector<std::string> candidates;
    QHostAddress address;
    if (address.setAddress(name)) {
        candidates.push_back(detail::dotted(address));
    } else {
        const QHostInfo info = QHostInfo::fromName(name);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return makeError(kErrHostNotFound);
        // Every address the name has, in the resolver's order: one that fails, the next.
        for (const QHostAddress& a : info.addresses()) {
            const std::string text = detail::dotted(a);
            // dotted() gives an IPv4 address and its IPv6-mapped form the same text, so such a
            // pair is tried once.
            if (std::find(candidates.begin(), candidates.end(), text) == candidates.end()) candidates.push_back(text);
        }
    }
    candidates_ = std::move(candidates);
    attempt_ = 0;
    remoteAddress_ = candidates_.front();
    return {};
}

std::string TcpClient::localHostName() { return QHostInfo::localHostName().toStdString(); }

std::string TcpClient::localAddress() const {
    if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) return {};
    return detail::dotted(socket_->localAddress());
}

bool TcpClient::isConnected() const { return connectedState_; }

std::size_t TcpClient::unsentBytes() const {
    return socket_ != nullptr ? static_cast<std::size_t>(socket_->bytesToWrite()) : 0;
}

std::size_t TcpClient::queuedBytes() const { return socket_ != nullptr ? detail::queuedBytes(*socket_) : 0; }

Error TcpClient::connectToRemote() {
    if (!initialised_) return makeError(kErrNotInitialised);
    if (socket_ != nullptr) return makeError(kErrAlreadyConnected);
    if (remoteAddress_.empty() || remotePort_ == 0) return makeError(kErrInvalidArgument);

    ++generation_;
    framer_.reset();
    // An earlier connection may have ended on a later candidate, so each call starts again from
    // the first.
    attempt_ = 0;
    if (!candidates_.empty()) remoteAddress_ = candidates_.front();
    // Qt may report the outcome before connectToHost returns; callers expect the event
    // afterwards, so events raised in here are deferred.
    inConnect_ = true;
    startAttempt();
    inConnect_ = false;
    return {};
}

void TcpClient::startAttempt() {
    attachSocket();
    socket_->connectToHost(QHostAddress(QString::fromStdString(remoteAddress_)), remotePort_);
}

void TcpClient::attachSocket() {
    socket_ = new QTcpSocket(this);  // owned by this control through the parent
    // Each handler compares its own socket with socket_, so a signal from one already dropped or
    // replaced does nothing.
    QTcpSocket* s = socket_;
    connect(s, &QTcpSocket::connected, this, [this, s] {
        if (s != socket_) return;
        pendingAnnounce_ = true;
        if (!inConnect_) {
            announceConnected();
            return;
        }
        // If data or a disconnect arrives before this queued call runs, that path announces first
        // and the call finds pendingAnnounce_ cleared.
        QMetaObject::invokeMethod(this, [this, generation = generation_] {
            if (generation == generation_) announceConnected();
        }, Qt::QueuedConnection);
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
        if (s == socket_) onSocketError();
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (s == socket_) onSocketDisconnected();
    });
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        if (s == socket_) onReadyRead();
    });
}

// Safe to call repeatedly: only the first call after opening emits, so connected() precedes any
// dataIn or disconnected(). The flags are set before the signal because its handler may write or
// close; callers must check socket_ again afterwards.
void TcpClient::announceConnected() {
    if (!pendingAnnounce_ || socket_ == nullptr) return;
    pendingAnnounce_ = false;
    connectedState_ = true;
    detail::applyBufferSize(*socket_, bufferSize_);
    applyDeadLinkTimeouts(*socket_);
    emit connected(0, QString());
}

void TcpClient::failConnect(int number, const std::string& description) {
    const QString text = QString::fromStdString(description);
    if (!inConnect_) {
        emit connected(number, text);
        return;
    }
    QMetaObject::invokeMethod(this, [this, number, text, generation = generation_] {
        if (generation == generation_) emit connected(number, text);
    }, Qt::QueuedConnection);
}

void TcpClient::onSocketError() {
    if (connectedState_ || pendingAnnounce_) {
        // An open connection that fails is a closed connection.
        if (socket_->state() != QAbstractSocket::ConnectedState) onSocketDisconnected();
        return;
    }
    // Read before dropSocket(), which clears socket_.
    const Error error = detail::socketError(*socket_);
    dropSocket();
    // With three candidates attempt_ goes 0, 1, 2; then 2 + 1 < 3 fails and the last address's
    // error is reported.
    if (attempt_ + 1 < candidates_.size()) {
        // The name has another address: try it within the caller's same wait.
        remoteAddress_ = candidates_[++attempt_];
        startAttempt();
        return;
    }
    failConnect(error.number, error.description);
}

void TcpClient::onReadyRead() {
    announceConnected();
    if (socket_ == nullptr) return;  // the connected handler closed it
    const QByteArray bytes = socket_->readAll();
    const unsigned generation = generation_;
    framer_.feed(bytes, [this, generation](const QByteArray& piece, bool complete) {
        // A handler may close the connection; the rest of this read then goes nowhere.
        if (generation == generation_) emit dataIn(piece, complete);
    });
}

// Remaining bytes are delivered before disconnected(). An unfinished piece still held by the
// framer is discarded in dropSocket().
void TcpClient::onSocketDisconnected() {
    announceConnected();
    if (socket_ != nullptr && socket_->bytesAvailable() > 0) onReadyRead();
    if (socket_ == nullptr || !connectedState_) return;  // a handler closed it meanwhile
    ++generation_;
    dropSocket();
    emit disconnected();
}

void TcpClient::close() {
    if (socket_ == nullptr) return;
    // Taken before dropSocket() clears it.
    const bool wasOpen = connectedState_;
    ++generation_;
    dropSocket();
    if (wasOpen) emit disconnected();
}

void TcpClient::dropSocket() {
    connectedState_ = false;
    pendingAnnounce_ = false;
    framer_.reset();
    if (socket_ == nullptr) return;
    QTcpSocket* s = socket_;
    // Cleared and disconnected before retire(), whose closing calls can emit signals at once.
    socket_ = nullptr;
    s->disconnect(this);
    detail::retire(s);
}

int TcpClient::write(std::string_view message) {
    if (!initialised_ || !connectedState_ || socket_ == nullptr) return 0;
    // Checked before queuing, so one message may overshoot: with a 2048 buffer, 2048 unsent bytes
    // still admit a message of any length, 2049 refuse it.
    if (static_cast<std::size_t>(socket_->bytesToWrite()) > bufferSize_) return 0;
    if (message.empty()) return 0;
    const qint64 taken = socket_->write(message.data(), static_cast<qint64>(message.size()));
    return taken == static_cast<qint64>(message.size()) ? static_cast<int>(taken) : 0;
}

}  // namespace plx::tcp
