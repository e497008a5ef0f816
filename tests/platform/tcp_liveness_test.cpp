// A connection whose link goes silent (every packet dropped, no FIN, no reset) is reported
// closed on both ends within 30 s, idle or busy, through the controls' ordinary
// disconnected events. Runs in a private network namespace and drops packets with nftables
// on its loopback.
#include "platform/tcp.h"
#include "platform/tcp_liveness.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using namespace plx::tcp;

// Feeds one script to nft on standard input. The write channel has to be closed because nft reads
// up to the end of input. A program that cannot start, a timeout, a crash and a rejected script
// all give false.
bool nft(const QString& script) {
    QProcess p;
    p.start("nft", {"-f", "-"});
    if (!p.waitForStarted(5000)) return false;
    p.write(script.toUtf8());
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The drop rules would cut every link of the namespace: only in one holding nothing but
// loopback (the private namespace ctest gives this test).
bool onlyLoopback() {
    // An interface that is down still counts, so its mere presence is enough for false.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        if (!i.flags().testFlag(QNetworkInterface::IsLoopBack)) return false;
    return true;
}

// Returns -1 when the option cannot be read, which then shows up as a mismatch.
int option(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// The options are read back from the kernel, so the test does not rest on the return value of
// applyDeadLinkTimeouts alone. The socket is connected first because there is no descriptor to set
// options on before that.
TEST(DeadLinkTimeouts, KernelHoldsTheValues) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(socket.waitForConnected(5000));
    ASSERT_TRUE(applyDeadLinkTimeouts(socket));
    const int fd = static_cast<int>(socket.socketDescriptor());
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepIdleSeconds);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), kKeepIntervalSeconds);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPCNT), kKeepProbes);
    EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), kUserTimeoutMs);
    QTcpSocket closed;
    EXPECT_FALSE(applyDeadLinkTimeouts(closed)) << "no descriptor yet";
}

struct Case {
    // Also becomes the suffix of the test name, so it has to be made of characters that are valid
    // there.
    const char* name;
    bool busy;  // the client keeps writing, so unacknowledged data piles up
};

class VanishedLink : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        // Runs after a failed assertion or a skip as well, so the drop rules of one case cannot
        // cut the loopback of the next. The result is ignored because the table may not exist.
        if (onlyLoopback()) nft("delete table inet plxcut\n");
    }
};

TEST_P(VanishedLink, BothEndsSeeTheConnectionClose) {
    if (!onlyLoopback()) GTEST_SKIP() << "not in a private network namespace";
    // Adding an empty table changes no traffic and shows whether nft can be used at all.
    if (!nft("add table inet plxcut\n")) GTEST_SKIP() << "nftables is not usable here";
    TcpServer server(kDataBuffer);
    TcpClient client(kDataBuffer);
    // These calls return an error that tests as true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(server.initialise());
    ASSERT_FALSE(server.listen(0));
    ASSERT_FALSE(client.initialise());
    ASSERT_FALSE(client.setRemoteHost("127.0.0.1"));
    client.setRemotePort(server.localPort());
    int clientOpen = 0, serverOpen = 0, clientClosed = 0, serverClosed = 0;
    QObject::connect(&client, &TcpClient::connected, [&](int status, const QString&) { clientOpen += status == 0; });
    QObject::connect(&client, &TcpClient::disconnected, [&] { ++clientClosed; });
    QObject::connect(&server, &TcpServer::connected, [&](int, int status, const QString&) { serverOpen += status == 0; });
    QObject::connect(&server, &TcpServer::disconnected, [&](int) { ++serverClosed; });
    ASSERT_FALSE(client.connectToRemote());
    // Both ends must be open before the cut, or the handshake itself would be dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientOpen == 1 && serverOpen == 1; }, 5000));
    ASSERT_GT(client.write("before the cut<E>"), 0);
    // Gives the data time to be delivered and acknowledged. In the idle case nothing is then
    // outstanding and keepalive probes have to find the dead link. In the busy case the client has
    // unacknowledged data, for which the user timeout applies, while its server receives nothing
    // more and still depends on the probes.
    QTest::qWait(200);

    // Chains without rules fall through to their drop policy, so packets vanish without any reply
    // to either end.
    ASSERT_TRUE(nft("table inet plxcut {\n"
                    "  chain in { type filter hook input priority 0; policy drop; }\n"
                    "  chain out { type filter hook output priority 0; policy drop; }\n"
                    "}\n"));
    QElapsedTimer clock;
    clock.start();
    qint64 clientAt = -1, serverAt = -1;
    // -1 means not closed yet. The wait runs the event loop that delivers the events, so the times
    // are accurate to roughly its 50 ms step.
    while (clock.elapsed() < 30000 && (clientAt < 0 || serverAt < 0)) {
        // The client may close before the server does, and the loop then goes on without writing.
        if (GetParam().busy && client.isConnected()) client.write(std::string(1000, 'x') + "<E>");
        QTest::qWait(50);
        if (clientAt < 0 && clientClosed > 0) clientAt = clock.elapsed();
        if (serverAt < 0 && serverClosed > 0) serverAt = clock.elapsed();
    }
    std::printf("%s link: client closed after %lld ms, server after %lld ms\n", GetParam().name,
                static_cast<long long>(clientAt), static_cast<long long>(serverAt));
    EXPECT_GE(clientAt, 0) << "client still thinks the link is up";
    EXPECT_GE(serverAt, 0) << "server still thinks the link is up";
    // The time checks above show that an event came; these show that it came once.
    EXPECT_EQ(clientClosed, 1);
    EXPECT_EQ(serverClosed, 1);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(server.isConnected(1));
}

INSTANTIATE_TEST_SUITE_P(Links, VanishedLink, ::testing::Values(Case{"idle", false}, Case{"busy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
