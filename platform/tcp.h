// TCP client and server controls: connections, per-connection numbering, end-of-message
// framing into pieces, bounded send buffers, and stable error numbers.
#pragma once

#include "platform/framer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace plx::tcp {

// Buffer sizes of the three kinds of connection.
inline constexpr std::size_t kControlBuffer = 2048;
inline constexpr std::size_t kDataBuffer = 65467;
inline constexpr std::size_t kDirectoryBuffer = 32767;

// Error numbers, stable across runs (the classic socket numbering).
enum ErrorNumber : int {
    kErrNone = 0,
    kErrNotInitialised = 10093,
    kErrAddressInUse = 10048,
    kErrNetworkUnreachable = 10051,
    kErrConnectionReset = 10054,
    kErrNotConnected = 10057,
    kErrTimedOut = 10060,
    kErrConnectionRefused = 10061,
    kErrHostUnreachable = 10065,
    kErrHostNotFound = 11001,
    kErrInvalidArgument = 10022,
    kErrAccessDenied = 10013,
    kErrUnknown = 10000,
    kErrAlreadyConnected = 10056,
};

struct Error {
    int number = kErrNone;
    std::string description;
    explicit operator bool() const { return number != kErrNone; }
};

// Description for an error number, as the messages that show it need.
std::string describeError(int number);

// Client control: one outgoing connection.
class TcpClient : public QObject {
    Q_OBJECT
public:
    explicit TcpClient(std::size_t bufferSize, QObject* parent = nullptr);
    ~TcpClient() override;

    // Prepares the control for use; fails when the TCP facility is unusable.
    Error initialise();
    // Releases the control; later calls fail with kErrNotInitialised until initialise().
    // An open connection is dropped without events (the shut-down path).
    void release();

    // Sets the remote host: an IPv4 or IPv6 address or a host name, which is resolved now;
    // a connection tries each address of a name in the resolver's order until one answers.
    // An empty or unresolvable host is an error and leaves the previous host.
    Error setRemoteHost(const std::string& host);
    void setRemotePort(std::uint16_t port) { remotePort_ = port; }
    // The remote address tried or connected: IPv4 dotted (also when it came mapped into
    // IPv6), IPv6 in its standard text form; "" before any host was set.
    std::string remoteHost() const { return remoteAddress_; }
    std::uint16_t remotePort() const { return remotePort_; }

    // This computer's host name, and the local address of the open connection.
    static std::string localHostName();
    std::string localAddress() const;

    // Starts connecting asynchronously; connected(status, description) follows, never
    // before this returns. kErrAlreadyConnected while a connection is open or under way.
    Error connectToRemote();
    // Closes gracefully (queued bytes still go out). disconnected() follows once, at once,
    // when the connection was open; a connection still under way is abandoned silently.
    void close();
    bool isConnected() const;

    // Takes the whole message and returns its length, or returns 0 and takes nothing
    // when not connected or when the unsent bytes already exceed the buffer size.
    int write(std::string_view message);
    std::size_t unsentBytes() const;
    // What still waits to leave: the unsent bytes and those in the system's send queue
    // that the peer has not taken yet.
    std::size_t queuedBytes() const;

    void setEomMarker(std::string marker) { framer_.setMarker(std::move(marker)); }

signals:
    // status 0: connected; otherwise the error number and its description.
    void connected(int status, const QString& description);
    void disconnected();
    void dataIn(const QByteArray& piece, bool complete);

private:
    void attachSocket();
    void startAttempt();
    void announceConnected();
    void failConnect(int number, const std::string& description);
    void onSocketError();
    void onSocketDisconnected();
    void onReadyRead();
    void dropSocket();
    std::size_t bufferSize_;
    bool initialised_ = false;
    std::string remoteAddress_;
    std::vector<std::string> candidates_;  // the addresses of the remote host
    std::size_t attempt_ = 0;              // the one being tried
    std::uint16_t remotePort_ = 0;
    QTcpSocket* socket_ = nullptr;
    bool connectedState_ = false;
    bool inConnect_ = false;      // inside connectToRemote(): events are deferred
    bool pendingAnnounce_ = false;  // socket open, connected() not yet emitted
    unsigned generation_ = 0;     // bumped per connection attempt and close
    Framer framer_;
};

// Server control: listens on a port and numbers its connections from 1, lowest free first.
class TcpServer : public QObject {
    Q_OBJECT
public:
    explicit TcpServer(std::size_t bufferSize, QObject* parent = nullptr);
    ~TcpServer() override;

    Error initialise();
    void release();

    // Listening on a local port, all local addresses, IPv4 and IPv6 alike (IPv4 alone where
    // the system has no IPv6).
    Error listen(std::uint16_t port);
    void stopListening();
    bool isListening() const;
    std::uint16_t localPort() const { return localPort_; }

    // Decides on each connection request: number it would get and the remote address.
    // Without an admission rule every request is accepted.
    using Admission = std::function<bool(int connection, const std::string& remoteAddress)>;
    void setAdmission(Admission admission) { admission_ = std::move(admission); }

    bool isConnected(int connection) const;
    // Addresses of an open connection, IPv4 peers dotted; "" for a number not in use.
    std::string remoteAddress(int connection) const;
    std::string localAddress(int connection) const;
    int write(int connection, std::string_view message);
    std::size_t unsentBytes(int connection) const;
    std::size_t queuedBytes(int connection) const;
    // Closes gracefully and frees the number; disconnected(connection) follows at once.
    void close(int connection);
    // Marker of a connection (set once it is open); new connections start without one
    // unless a default marker is given.
    void setEomMarker(int connection, std::string marker);
    void setDefaultEomMarker(std::string marker) { defaultMarker_ = std::move(marker); }

    // A connection that nobody claims within the limit of being accepted is closed
    // (disconnected follows), so a silent peer cannot hold a number forever. Zero, the
    // default, lets every connection stay; a new limit applies to later connections.
    void setClaimDeadline(std::chrono::milliseconds limit) { claimDeadline_ = limit; }
    std::chrono::milliseconds claimDeadline() const { return claimDeadline_; }
    // The connection has shown it is wanted: its deadline no longer applies.
    void claim(int connection);

signals:
    void connected(int connection, int status, const QString& description);
    void disconnected(int connection);
    void dataIn(int connection, const QByteArray& piece, bool complete);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(int connection, QTcpSocket* socket);
    void onDropped(int connection, QTcpSocket* socket);
    Connection* find(int connection, QTcpSocket* socket = nullptr) const;
    void closeAllQuietly();
    int lowestFreeNumber() const;
    std::size_t bufferSize_;
    bool initialised_ = false;
    std::uint16_t localPort_ = 0;
    QTcpServer* server_ = nullptr;
    Admission admission_;
    std::string defaultMarker_;
    std::chrono::milliseconds claimDeadline_{0};
    std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace plx::tcp
