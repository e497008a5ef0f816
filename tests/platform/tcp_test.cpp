// The TCP client and server controls over loopback in a private network namespace.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"
#include "support/wait.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plx::tcp;

using plx::test::waitUntil;

// One dataIn event: complete is true on the piece that ends a message, and false when more of the
// same message follows.
struct Received {
    std::string bytes;
    bool complete;
};

// A server listening on an ephemeral loopback port.
struct ServerSide {
    // The handlers are attached before the event loop next runs, so no connection is missed even
    // though listening has already begun. Checks are EXPECT because gtest's ASSERT macros cannot
    // be used in a constructor. The handlers capture this, so the object has to stay at its
    // address.
    explicit ServerSide(std::size_t buffer = kDataBuffer) : server(buffer) {
        EXPECT_FALSE(server.initialise());
        EXPECT_FALSE(server.listen(0));
        QObject::connect(&server, &TcpServer::connected, [this](int n, int status, const QString& text) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(text.isEmpty());
            opened.push_back(n);
        });
        QObject::connect(&server, &TcpServer::disconnected, [this](int n) { closed.push_back(n); });
        QObject::connect(&server, &TcpServer::dataIn, [this](int n, const QByteArray& piece, bool complete) {
            // Pieces are kept per connection number. A number that is reused adds to the list of
            // its earlier holder.
            data[n].push_back({piece.toStdString(), complete});
        });
    }
    TcpServer server;
    std::vector<int> opened, closed;
    std::map<int, std::vector<Received>> data;
};

// A client with every event recorded.
struct ClientSide {
    explicit ClientSide(std::size_t buffer = kDataBuffer) : client(buffer) {
        EXPECT_FALSE(client.initialise());
        QObject::connect(&client, &TcpClient::connected, [this](int status, const QString& text) {
            statuses.push_back(status);
            descriptions.push_back(text.toStdString());
        });
        QObject::connect(&client, &TcpClient::disconnected, [this] { ++disconnects; });
        QObject::connect(&client, &TcpClient::dataIn, [this](const QByteArray& piece, bool complete) {
            data.push_back({piece.toStdString(), complete});
        });
    }
    // Connects and waits for the outcome event.
    bool connectTo(std::uint16_t port, const std::string& host = "127.0.0.1") {
        if (client.setRemoteHost(host)) return false;
        client.setRemotePort(port);
        const std::size_t before = statuses.size();
        if (client.connectToRemote()) return false;
        if (statuses.size() != before) ADD_FAILURE() << "connected() raised inside connectToRemote()";
        return waitUntil([&] { return statuses.size() > before; }) && statuses.back() == 0;
    }
    std::string allData() const {
        std::string all;
        for (const auto& r : data) all += r.bytes;
        return all;
    }
    TcpClient client;
    std::vector<int> statuses;
    std::vector<std::string> descriptions;
    int disconnects = 0;
    std::vector<Received> data;
};

TEST(TcpErrors, EveryNumberHasItsOwnClearDescription) {
    const int numbers[] = {kErrNotInitialised, kErrAddressInUse, kErrNetworkUnreachable, kErrConnectionReset,
                           kErrNotConnected,   kErrTimedOut,     kErrConnectionRefused,  kErrHostUnreachable,
                           kErrHostNotFound,   kErrInvalidArgument, kErrAccessDenied,    kErrUnknown,
                           kErrAlreadyConnected};
    std::set<std::string> seen;
    for (int n : numbers) {
        // insert().second is false for a text already in the set, which reveals two numbers that
        // share a description.
        const std::string d = describeError(n);
        EXPECT_FALSE(d.empty()) << n;
        EXPECT_TRUE(seen.insert(d).second) << "shared description for " << n << ": " << d;
    }
    struct Known {
        int number;
        const char* text;
    } known[] = {{kErrHostNotFound, "Host not found"},
                 {kErrConnectionRefused, "Connection refused"},
                 {kErrAddressInUse, "Address already in use"}};
    for (const Known& k : known) EXPECT_EQ(describeError(k.number), k.text);
    // A number outside the table must still appear in its text, so that a log line stays useful.
    EXPECT_NE(describeError(4242).find("4242"), std::string::npos);
}

// Lets a test put any error the socket layer reports on a socket.
struct ErrorSocket : QTcpSocket {
    // Both setters are protected in Qt, so a subclass is needed to reach them. No network is
    // involved.
    void report(QAbstractSocket::SocketError error, const char* text) {
        setSocketError(error);
        setErrorString(QString::fromLatin1(text));
    }
};

TEST(TcpErrors, SocketErrorsMapToStableNumbers) {
    // NetworkError appears three times with different results, so the error code alone does not
    // decide: its text separates a timeout, an unreachable network and an unreachable host. The
    // description comes from the mapped number and not from Qt, so "Address in use" ends up as
    // "Address already in use".
    struct {
        QAbstractSocket::SocketError error;
        const char* text;
        int number;
    } cases[] = {
        {QAbstractSocket::ConnectionRefusedError, "Connection refused", kErrConnectionRefused},
        {QAbstractSocket::HostNotFoundError, "Host not found", kErrHostNotFound},
        {QAbstractSocket::SocketTimeoutError, "Socket operation timed out", kErrTimedOut},
        {QAbstractSocket::NetworkError, "Connection timed out", kErrTimedOut},
        {QAbstractSocket::NetworkError, "Network unreachable", kErrNetworkUnreachable},
        {QAbstractSocket::NetworkError, "Host unreachable", kErrHostUnreachable},
        {QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection", kErrConnectionReset},
        {QAbstractSocket::AddressInUseError, "Address in use", kErrAddressInUse},
        {QAbstractSocket::SocketAccessError, "Permission denied", kErrAccessDenied},
        {QAbstractSocket::UnknownSocketError, "Unknown error", kErrUnknown},
    };
    for (const auto& c : cases) {
        ErrorSocket socket;
        socket.report(c.error, c.text);
        const Error e = detail::socketError(socket);
        EXPECT_EQ(e.number, c.number) << c.text;
        EXPECT_EQ(e.description, describeError(c.number)) << c.text;
    }
}

TEST(TcpAddress, MappedAddressesAreShownDotted) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"::ffff:10.1.2.3", "10.1.2.3"}, {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
    for (const auto& c : cases) EXPECT_EQ(detail::dotted(QHostAddress(QString(c.in))), c.out) << c.in;
}

TEST(TcpClient, HostNamesAreResolvedAndBadOnesRefused) {
    ClientSide c;
    // Resolution happens inside the call, so remoteHost() gives the address at once and not the
    // name that was passed.
    EXPECT_FALSE(c.client.setRemoteHost("localhost"));
    EXPECT_EQ(c.client.remoteHost(), "127.0.0.1");
    // Empty and blank names count as not found. The ".invalid" domain is reserved and never
    // resolves, so the last case does not depend on the network.
    for (const char* bad : {"", "   ", "no-such-host.invalid"}) {
        const Error e = c.client.setRemoteHost(bad);
        EXPECT_EQ(e.number, kErrHostNotFound) << bad;
        EXPECT_EQ(e.description, "Host not found") << bad;
        EXPECT_EQ(c.client.remoteHost(), "127.0.0.1") << "a failed set keeps the previous host";
    }
    EXPECT_FALSE(c.client.setRemoteHost("127.0.0.5"));
    EXPECT_EQ(c.client.remoteHost(), "127.0.0.5");
    EXPECT_FALSE(TcpClient::localHostName().empty());
}

TEST(TcpClient, RefusedConnectionIsReportedAfterTheCallReturns) {
    std::uint16_t port = 0;
    {
        TcpServer probe(kControlBuffer);
        ASSERT_FALSE(probe.initialise());
        ASSERT_FALSE(probe.listen(0));
        port = probe.localPort();
    }  // nothing listens there any more
    ClientSide c(kControlBuffer);
    ASSERT_FALSE(c.client.setRemoteHost("127.0.0.1"));
    c.client.setRemotePort(port);
    ASSERT_FALSE(c.client.connectToRemote());
    EXPECT_TRUE(c.statuses.empty()) << "the outcome is an event, not part of the call";
    ASSERT_TRUE(waitUntil([&] { return !c.statuses.empty(); }));
    EXPECT_EQ(c.statuses, std::vector<int>{kErrConnectionRefused});
    EXPECT_EQ(c.descriptions.front(), "Connection refused");
    EXPECT_FALSE(c.client.isConnected());
    c.client.close();  // never opened: no disconnected event
    QTest::qWait(50);
    EXPECT_EQ(c.disconnects, 0);
    // The control can try again.
    ServerSide s;
    EXPECT_TRUE(c.connectTo(s.server.localPort()));
}

TEST(TcpClient, RefusesBadCalls) {
    ClientSide c;
    // write() returns the number of bytes taken, so 0 is the refusal.
    EXPECT_EQ(c.client.write("x"), 0) << "not connected";
    EXPECT_EQ(c.client.connectToRemote().number, kErrInvalidArgument) << "no host yet";
    c.client.close();  // closed already: nothing happens
    EXPECT_EQ(c.disconnects, 0);
    ServerSide s;
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    // An open connection is not replaced: the second attempt fails with its own number.
    EXPECT_EQ(c.client.connectToRemote().number, kErrAlreadyConnected);
}

TEST(TcpControls, ReleasedControlsRefuseEverything) {
    TcpClient client(kControlBuffer);
    TcpServer server(kControlBuffer);
    // The second round starts from the state that release() left behind. It shows that a released
    // control refuses like a fresh one, and also that initialise() brings it back into use.
    for (int round = 0; round < 2; ++round) {
        // Before initialise() and after release() alike.
        EXPECT_EQ(client.setRemoteHost("127.0.0.1").number, kErrNotInitialised);
        EXPECT_EQ(client.connectToRemote().number, kErrNotInitialised);
        EXPECT_EQ(client.write("x"), 0);
        EXPECT_EQ(server.listen(0).number, kErrNotInitialised);
        EXPECT_EQ(server.write(1, "x"), 0);
        EXPECT_FALSE(server.isListening());
        ASSERT_FALSE(client.initialise());
        ASSERT_FALSE(server.initialise());
        EXPECT_FALSE(client.setRemoteHost("127.0.0.1"));
        EXPECT_FALSE(server.listen(0));
        EXPECT_TRUE(server.isListening());
        client.release();
        server.release();
    }
}

TEST(TcpControls, ReleaseDropsOpenConnectionsWithoutEvents) {
    ServerSide s;
    ClientSide c;
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    c.client.release();
    EXPECT_EQ(c.disconnects, 0);
    EXPECT_FALSE(c.client.isConnected());
    ASSERT_TRUE(waitUntil([&] { return s.closed.size() == 1; })) << "the peer still sees the close";

    ClientSide d;
    ASSERT_TRUE(d.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 2; }));
    s.server.release();
    EXPECT_EQ(s.closed.size(), 1u);
    EXPECT_FALSE(s.server.isListening());
    EXPECT_FALSE(s.server.isConnected(1));
    ASSERT_TRUE(waitUntil([&] { return d.disconnects == 1; }));
}

TEST(TcpServer, SecondListenerOnATakenPortGetsAddressInUse) {
    TcpServer first(kControlBuffer), second(kControlBuffer);
    ASSERT_FALSE(first.initialise());
    ASSERT_FALSE(second.initialise());
    // A fixed port works because the private network namespace has no other program listening on
    // it. The second control fails on it and can then call listen() again without a new
    // initialise().
    ASSERT_FALSE(first.listen(2000));
    EXPECT_EQ(first.localPort(), 2000);
    const Error e = second.listen(2000);
    EXPECT_EQ(e.number, kErrAddressInUse);
    EXPECT_EQ(e.description, "Address already in use");
    EXPECT_FALSE(second.isListening());
    first.stopListening();
    EXPECT_FALSE(second.listen(2000)) << "free again once the first stops";
}

TEST(TcpConnection, MessagesTravelBothWaysInPieces) {
    ServerSide s;
    s.server.setDefaultEomMarker("<E>");
    ClientSide c;
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    EXPECT_EQ(s.opened, std::vector<int>{1});
    EXPECT_TRUE(s.server.isConnected(1));
    EXPECT_EQ(s.server.remoteAddress(1), "127.0.0.1");
    EXPECT_EQ(s.server.localAddress(1), "127.0.0.1");
    EXPECT_EQ(c.client.localAddress(), "127.0.0.1");

    // A message longer than a piece, and a marker split across two writes.
    const std::string big = "VID" + std::string(40000, 'v');
    ASSERT_EQ(c.client.write(big + "<E>CHT00002hi<"), static_cast<int>(big.size() + 14));
    ASSERT_TRUE(waitUntil([&] { return s.data[1].size() >= 2; }));
    QTest::qWait(100);  // let the held "CHT00002hi<" stay held
    ASSERT_EQ(c.client.write("E>"), 2);
    ASSERT_TRUE(waitUntil([&] { return s.data[1].size() == 3; }));
    const auto& got = s.data[1];
    EXPECT_EQ(got[0].bytes, big.substr(0, kMaxPiece));
    EXPECT_FALSE(got[0].complete);
    EXPECT_EQ(got[1].bytes, big.substr(kMaxPiece));
    EXPECT_TRUE(got[1].complete);
    EXPECT_EQ(got[2].bytes, "CHT00002hi");
    EXPECT_TRUE(got[2].complete);

    // The client has no marker: arrivals come whole, flagged complete.
    ASSERT_EQ(s.server.write(1, "CAL;Ann;Home;"), 13);
    ASSERT_TRUE(waitUntil([&] { return c.allData().size() == 13; }));
    EXPECT_EQ(c.allData(), "CAL;Ann;Home;");
    for (const auto& r : c.data) EXPECT_TRUE(r.complete);
}

TEST(TcpConnection, MarkerSetOnAnOpenServerConnection) {
    ServerSide s;
    ClientSide c;
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    s.server.setEomMarker(1, "<ET>");
    c.client.write("ONE;<ET>TWO;<ET>");
    ASSERT_TRUE(waitUntil([&] { return s.data[1].size() == 2; }));
    EXPECT_EQ(s.data[1][0].bytes, "ONE;");
    EXPECT_EQ(s.data[1][1].bytes, "TWO;");
}

TEST(TcpServer, NumbersConnectionsWithTheLowestFreeNumber) {
    ServerSide s(kControlBuffer);
    std::vector<std::unique_ptr<ClientSide>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<ClientSide>(kControlBuffer));
        ASSERT_TRUE(clients.back()->connectTo(s.server.localPort()));
        ASSERT_TRUE(waitUntil([&] { return s.opened.size() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_EQ(s.opened, (std::vector<int>{1, 2, 3}));

    // The peer of number 2 hangs up; the next request gets 2 again.
    clients[1]->client.close();
    EXPECT_EQ(clients[1]->disconnects, 1) << "a local close of an open connection is an event too";
    ASSERT_TRUE(waitUntil([&] { return s.closed.size() == 1; }));
    EXPECT_EQ(s.closed, std::vector<int>{2});
    EXPECT_FALSE(s.server.isConnected(2));
    ClientSide fourth(kControlBuffer);
    ASSERT_TRUE(fourth.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 4; }));
    EXPECT_EQ(s.opened.back(), 2);

    // The server closes number 1 itself: its own event, the peer's event, and 1 is free.
    s.server.close(1);
    EXPECT_EQ(s.closed, (std::vector<int>{2, 1}));
    EXPECT_FALSE(s.server.isConnected(1));
    ASSERT_TRUE(waitUntil([&] { return clients[0]->disconnects == 1; }));
    ClientSide fifth(kControlBuffer);
    ASSERT_TRUE(fifth.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 5; }));
    EXPECT_EQ(s.opened.back(), 1);
    s.server.close(1);
    s.server.close(1);  // already closed: no second event
    EXPECT_EQ(s.closed, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(s.server.write(1, "x"), 0);
}

TEST(TcpServer, AdmissionDecidesByNumberAndAddress) {
    ServerSide s(kControlBuffer);
    std::vector<std::pair<int, std::string>> asked;
    bool admit = false;
    s.server.setAdmission([&](int n, const std::string& address) {
        asked.emplace_back(n, address);
        return admit;
    });
    ClientSide refused(kControlBuffer);
    ASSERT_TRUE(refused.connectTo(s.server.localPort()));
    // A refused request is closed at once: the caller sees the connection drop.
    ASSERT_TRUE(waitUntil([&] { return refused.disconnects == 1; }));
    EXPECT_TRUE(s.opened.empty());
    EXPECT_TRUE(s.closed.empty()) << "refused requests raise no events";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(1, std::string("127.0.0.1")));

    admit = true;
    ClientSide admitted(kControlBuffer);
    ASSERT_TRUE(admitted.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    EXPECT_EQ(s.opened, std::vector<int>{1}) << "a refused request uses up no number";
    EXPECT_EQ(asked.back(), std::make_pair(1, std::string("127.0.0.1")));
}

TEST(TcpConnection, PeerCloseGivesOneDisconnectAfterTheLastData) {
    ServerSide s;
    s.server.setDefaultEomMarker("<E>");
    ClientSide c;
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    // Data just before the close must not be lost.
    c.client.write("last<E>");
    c.client.close();
    EXPECT_EQ(c.disconnects, 1);
    EXPECT_FALSE(c.client.isConnected());
    ASSERT_TRUE(waitUntil([&] { return s.closed.size() == 1; }));
    ASSERT_EQ(s.data[1].size(), 1u);
    EXPECT_EQ(s.data[1][0].bytes, "last");

    // And the other way round: the server side hangs up.
    ClientSide d;
    ASSERT_TRUE(d.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 2; }));
    s.server.write(s.opened.back(), "BSY;");
    s.server.close(s.opened.back());
    ASSERT_TRUE(waitUntil([&] { return d.disconnects == 1; }));
    EXPECT_EQ(d.allData(), "BSY;");
    QTest::qWait(100);
    EXPECT_EQ(d.disconnects, 1);
    d.client.close();
    EXPECT_EQ(d.disconnects, 1) << "closing a closed client does nothing";
}

TEST(TcpConnection, HandlerClosingDuringDataStopsDelivery) {
    ServerSide s;
    ClientSide c;
    c.client.setEomMarker("<E>");
    ASSERT_TRUE(c.connectTo(s.server.localPort()));
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));
    int pieces = 0;
    QObject::connect(&c.client, &TcpClient::dataIn, [&](const QByteArray&, bool) {
        ++pieces;
        c.client.close();
    });
    s.server.write(1, "a<E>b<E>c<E>");
    ASSERT_TRUE(waitUntil([&] { return pieces > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(c.disconnects, 1);
}

// A peer that stops reading: writes are refused, nothing half-taken, nothing lost.
TEST(TcpConnection, WritesRefusedWhileUnsentBytesExceedTheBuffer) {
    ServerSide s(kDataBuffer);
    QTcpSocket peer;
    peer.setReadBufferSize(4096);  // Qt stops reading from the kernel once this is full
    peer.connectToHost(QHostAddress::LocalHost, s.server.localPort());
    ASSERT_TRUE(waitUntil([&] { return s.opened.size() == 1; }));

    const std::string message(20000, 'm');
    std::size_t accepted = 0;
    bool refused = false;
    const bool done = waitUntil([&] {
        const std::size_t before = s.server.unsentBytes(1);
        const int n = s.server.write(1, message);
        if (n == 0) {
            refused = true;
            EXPECT_GT(before, kDataBuffer);
            EXPECT_EQ(s.server.unsentBytes(1), before) << "a refused write takes nothing";
            return true;
        }
        EXPECT_EQ(n, static_cast<int>(message.size())) << "all or nothing";
        EXPECT_LE(before, kDataBuffer);
        accepted += message.size();
        return false;
    }, 30000);
    ASSERT_TRUE(done && refused);
    EXPECT_LT(s.server.unsentBytes(1), kDataBuffer + message.size() + 1) << "memory stays bounded";

    // The peer reads again: every accepted byte arrives, and writes are taken again.
    peer.setReadBufferSize(0);
    std::size_t got = 0;
    ASSERT_TRUE(waitUntil([&] {
        got += static_cast<std::size_t>(peer.readAll().size());
        return got == accepted;
    }, 30000)) << got << " of " << accepted;
    EXPECT_EQ(s.server.write(1, message), static_cast<int>(message.size()));
}

TEST(TcpConnection, ClientWritesAreBoundedToo) {
    TcpServer server(kControlBuffer);
    ASSERT_FALSE(server.initialise());
    ASSERT_FALSE(server.listen(0));
    ClientSide c(kControlBuffer);
    ASSERT_TRUE(c.connectTo(server.localPort()));
    // The server side never gets back to the event loop's reading in time for this burst.
    const std::string message(1500, 'c');
    // These calls follow one another without running the event loop, so the unsent bytes add up: 0
    // before the first write, 1500 before the second, 3000 before the third. The numbers work only
    // while kControlBuffer is at least 1500 and below 3000. Past the limit even a single byte is
    // refused.
    EXPECT_EQ(c.client.write(message), 1500);
    EXPECT_EQ(c.client.write(message), 1500);
    EXPECT_GT(c.client.unsentBytes(), kControlBuffer);
    EXPECT_EQ(c.client.write(message), 0);
    EXPECT_EQ(c.client.write("x"), 0);
}

}  // namespace

// One listener takes IPv4 and IPv6 callers; IPv4 ones keep their dotted form, IPv6 ones
// appear in standard text form, on both ends.
TEST(TcpConnection, DualStackListenerAndAddressForms) {
    ServerSide s;
    struct Case {
        const char* host;
        const char* seen;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"0:0:0:0:0:0:0:1", "::1"}, {"::ffff:127.0.0.1", "127.0.0.1"}};
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host);
        ClientSide c;
        ASSERT_TRUE(c.connectTo(s.server.localPort(), k.host));
        ++n;
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(s.opened.size()) == n; }));
        EXPECT_EQ(c.client.remoteHost(), k.seen);
        EXPECT_EQ(c.client.localAddress(), k.seen);
        EXPECT_EQ(s.server.remoteAddress(s.opened.back()), k.seen);
        EXPECT_EQ(s.server.localAddress(s.opened.back()), k.seen);
        c.client.close();
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(s.closed.size()) == n; }));
    }
}
