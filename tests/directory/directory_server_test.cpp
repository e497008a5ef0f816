// The project's directory server: its TCP side, the program on SIGTERM, and the program's
// own directory client talking to it.
#include "directory/frm_connect.h"
#include "directory_server/directory_server.h"
#include "call_world.h"
#include "scripted_server.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <thread>

using namespace plx;
using namespace plx::test;
using plx::dirsrv::DirectoryServer;

namespace {

// The server on its own Asio loop in a thread, as the program runs it; the test reaches
// its state only through run(), on the server's thread.
struct ServerThread {
    // io is declared before server because the server's constructor takes it. Members are
    // destroyed in reverse, so the server is gone before the loop it was built on.
    asio::io_context io;
    DirectoryServer server;
    std::thread thread;
    explicit ServerThread(dirsrv::ServerOptions options) : server(io, std::move(options)) {}
    bool start() {
        // When the server cannot start, no thread is created. The thread then stays unjoinable,
        // and the destructor skips its whole stopping sequence.
        if (!server.start()) return false;
        thread = std::thread([this] { io.run(); });
        return true;
    }
    template <class F>
    auto run(F f) {
        // The packaged task carries f's result, or an exception it throws, from the server's
        // thread to the caller through the future. The posted lambda refers to this local task, so
        // run() has to block on get() before it returns. Calling it before start(), or from the
        // server's own thread, would block forever because nothing would be left to execute the
        // task.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }
    ~ServerThread() {
        // The order matters: stop() is posted while the loop still runs, then the loop is ended,
        // then the thread is joined. Stopping io first would leave run() waiting for a task nobody
        // executes, and destroying a joinable std::thread terminates the process.
        if (thread.joinable()) {
            run([this] { server.stop(); });
            io.stop();
            thread.join();
        }
    }
};

dirsrv::ServerOptions loopbackOptions() {
    dirsrv::ServerOptions o;
    // Port 0 makes the system pick a free port, so these tests do not depend on a fixed one. The
    // number picked is read back from ports().
    o.listen = {asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    return o;
}

// A raw client of the server that collects what comes back.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;
    explicit RawClient(quint16 port) {
        // Bytes are appended as Qt delivers readyRead, so received grows while the test thread
        // processes events. One read may hold part of a message or several, which next() sorts
        // out.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Blocks until the connection is made, for at most 5 seconds, so a send() right after
        // construction has a connected socket to write to.
        socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // Everything up to and including the next "<ET>" (waits for it).
    QByteArray next() {
        // When the wait runs out, indexOf gives -1 and the result is an empty array, which makes
        // the caller's comparison fail. Otherwise the 4 characters of "<ET>" are cut off with the
        // message and later bytes stay queued. After "INT;a;<ET>VCL;b;<ET>" the first call returns
        // "INT;a;<ET>" and the second "VCL;b;<ET>".
        waitUntil([&] { return received.contains("<ET>"); });
        const qsizetype end = received.indexOf("<ET>");
        if (end < 0) return {};
        const QByteArray message = received.left(end + 4);
        received.remove(0, end + 4);
        return message;
    }
};

QByteArray login(const QByteArray& name, const QByteArray& email, const QByteArray& location, bool listed,
                 const QByteArray& comment = "") {
    return "LGN;" + name + ";" + email + ";" + location + ";" + comment + ";1;2.0;" + (listed ? "YES" : "NO") +
           ";YES;<ET>";
}

struct DirectoryServerTest : ::testing::Test {
    ServerThread srv{loopbackOptions()};
    quint16 port = 0;
    void SetUp() override {
        ASSERT_TRUE(srv.start());
        // The options name one endpoint, so there is one port. It has its real number once start()
        // has succeeded.
        port = srv.server.ports().at(0);
    }
    // Counts logged-in users, while connections() counts open connections. A client that connects
    // without logging in raises the second and not the first.
    std::size_t online() {
        return srv.run([this] { return srv.server.registry().online(); });
    }
    std::size_t connections() {
        return srv.run([this] { return srv.server.connections(); });
    }
    std::unique_ptr<RawClient> loggedIn(const QByteArray& name, const QByteArray& email, bool listed) {
        auto c = std::make_unique<RawClient>(port);
        c->send(login(name, email, name + "town", listed));
        // Waiting for the VCL answer shows that the server has handled this log-in before the next
        // one is sent. That fixes the log-in order the list test depends on, and leaves received
        // empty for the caller's next request.
        EXPECT_TRUE(c->next().startsWith("VCL;"));
        return c;
    }
};

}  // namespace

TEST_F(DirectoryServerTest, LoginRegistersTheConnectionsAddress) {
    auto ann = std::make_unique<RawClient>(port);
    ann->send(login("Ann", "ann@example.org", "Boston", true, "hello"));
    // A log-in is answered with the server list, whose first entry is this server itself with the
    // port the system picked.
    EXPECT_EQ(ann->next(), "VCL;127.0.0.1;" + QByteArray::number(port) + ";Primary;<ET>");
    ann->send("LS1<ET>");
    // The two four-digit numbers are users online and users listed. Then come name, location,
    // address and comment; the e-mail address is left out. The address is the one the connection
    // came from.
    EXPECT_EQ(ann->next(), "LS1;0001;0001;Ann;Boston;127.0.0.1;hello;<ET>");
}

TEST_F(DirectoryServerTest, ListsListedUsersAndCountsEveryoneOnline) {
    auto ann = loggedIn("Ann", "ann@example.org", true);
    // Bob is unlisted, so he counts in the first number but not in the second, and has no entry:
    // 0003 online, 0002 listed.
    auto bob = loggedIn("Bob", "bob@example.org", false);
    auto cy = loggedIn("Cy", "cy@example.org", true);
    ann->send("LS1<ET>");
    // Newest log-in first.
    EXPECT_EQ(ann->next(), "LS1;0003;0002;Cy;Cytown;127.0.0.1;;Ann;Anntown;127.0.0.1;;<ET>");
    // Online only while connected.
    cy->socket.disconnectFromHost();
    // The server learns of the disconnect some time after the client asks for it, so the list is
    // requested once the count has dropped from 3 to 2.
    ASSERT_TRUE(waitUntil([&] { return online() == 2; }));
    ann->send("LS1<ET>");
    EXPECT_EQ(ann->next(), "LS1;0002;0001;Ann;Anntown;127.0.0.1;;<ET>");
    // A client that never logged in is not a user.
    RawClient anonymous(port);
    anonymous.send("LS1<ET>");
    EXPECT_EQ(anonymous.next(), "LS1;0002;0001;Ann;Anntown;127.0.0.1;;<ET>");
}

TEST_F(DirectoryServerTest, EmailLookUp) {
    auto ann = loggedIn("Ann", "Ann@Example.org", false);  // unlisted users are still found
    // Pins how the look-up matches: letter case is ignored, and blanks around the address are
    // dropped and do not come back in the answer. No match still gets a reply, with empty name and
    // location and the address 0.0.0.0. A request without any field gets "GEM" back where the
    // address would stand.
    struct Case {
        QByteArray request, answer;
    } cases[] = {
        {"GEM;ann@example.org;<ET>", "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>"},
        {"GEM; ann@example.org ;<ET>", "GER;ann@example.org;Ann;Anntown;127.0.0.1;<ET>"},
        {"GEM;nobody@example.org;<ET>", "GER;nobody@example.org;;;0.0.0.0;<ET>"},
        {"GEM;;<ET>", "GER;;;;0.0.0.0;<ET>"},
        {"GEM<ET>", "GER;GEM;;;0.0.0.0;<ET>"},
    };
    for (const auto& c : cases) {
        ann->send(c.request);
        EXPECT_EQ(ann->next(), c.answer) << c.request.constData();
    }
}

TEST_F(DirectoryServerTest, NoticeAndServerList) {
    // The registry belongs to the server's thread, so the notice and the peer are set through
    // run(), which returns after both are in place.
    srv.run([this] {
        srv.server.registry().setNotice("Hello there");
        srv.server.registry().addPeerServer({"backup.example", 2011, "Backup"});
    });
    RawClient c(port);
    c.send("INT<ET>VCL<ET>");  // two in one write
    // Both requests arrive together and are answered one by one, in the order sent. The peer added
    // above follows the server's own entry.
    EXPECT_EQ(c.next(), "INT;Hello there;<ET>");
    EXPECT_EQ(c.next(), "VCL;127.0.0.1;" + QByteArray::number(port) + ";Primary;backup.example;2011;Backup;<ET>");
}

TEST_F(DirectoryServerTest, MessagesSplitAcrossWritesAndUnknownOnes) {
    RawClient c(port);
    // The unknown XYZ message gets no answer, so the first reply is the log-in's VCL. The breaks
    // fall inside a field ("Bos" and "ton") and inside the terminator ("<" and "ET>"), so the
    // server must keep the incomplete rest between reads.
    c.send("XYZ;junk;<ET>LGN;Ann;a@b;Bos");
    // The pause gives the first piece time to arrive by itself; without it both writes could reach
    // the server as one.
    QTest::qWait(50);
    c.send("ton;;1;2.0;YES;YES;<");
    QTest::qWait(50);
    c.send("ET>LS1<ET>");
    EXPECT_TRUE(c.next().startsWith("VCL;"));
    EXPECT_EQ(c.next(), "LS1;0001;0001;Ann;Boston;127.0.0.1;;<ET>");
    // A log-in with too few fields registers nothing.
    RawClient d(port);
    d.send("LGN;Eve;e@x;<ET>LS1<ET>");
    // The short log-in gets no VCL answer either: the first reply is the list, still with one
    // user.
    EXPECT_EQ(d.next(), "LS1;0001;0001;Ann;Boston;127.0.0.1;;<ET>");
}

TEST_F(DirectoryServerTest, BoundsWhatAClientCanMakeItKeep) {
    RawClient flood(port);
    // Without "<ET>" the server would have to buffer these bytes for as long as they come. It
    // closes the connection instead, seen from the client's side first and then in the server's
    // own count.
    flood.send(QByteArray(40000, 'x'));  // no terminator
    EXPECT_TRUE(waitUntil([&] { return flood.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return connections() == 0u; }));

    auto big = std::make_unique<RawClient>(port);
    big->send(login(QByteArray(5000, 'N'), "n@x", "L", true));
    EXPECT_TRUE(big->next().startsWith("VCL;"));
    const std::size_t nameSize = srv.run([this] {
        // The flooding client never logged in, so the big log-in is user 1. A null user becomes
        // size 0, which fails the comparison below instead of crashing on the server's thread.
        const dirsrv::User* user = srv.server.registry().user(1);
        return user ? user->name.size() : 0;
    });
    // The overlong name is cut to the limit and the log-in still counts, as the VCL answer showed.
    EXPECT_EQ(nameSize, dirsrv::kMaxFieldLength);
}

TEST_F(DirectoryServerTest, TheProgramsClientSeesTheOtherUser) {
    CallWorld a, b;
    for (CallWorld* w : {&a, &b}) {
        w->state.settings.DirAddress = "127.0.0.1";
        // DirPort is a signed 16-bit number, so a port above 32767 is stored as a negative one
        // with the same bits: 40000 becomes -25536. The client has to read it back as unsigned to
        // reach the server.
        w->state.settings.DirPort = static_cast<std::int16_t>(port);
    }
    b.state.settings.Name = "Bob";
    b.state.settings.EMail = "bob@example.org";
    b.state.settings.Location = "Paris";
    ConnectPanel panel(a.net.localAddress, a.state.directory, a.directory, a.calls);
    FrmConnect dialog(a.state.settings, a.state.directory, panel);
    a.directory.connectAndGreet();
    b.directory.connectAndGreet();
    ASSERT_TRUE(waitUntil([&] { return online() == 2; }));
    // Both clients must have shown their greeting before the list is asked for, so that message
    // cannot be confused with a later one.
    ASSERT_TRUE(waitUntil([&] { return a.messages.information.size() == 1 && b.messages.information.size() == 1; }));
    EXPECT_EQ(a.messages.information[0], "Welcome to the Parlix User Directory.");
    dialog.onActivated();
    ASSERT_TRUE(waitUntil([&] { return dialog.ListView1->topLevelItemCount() == 2; }));
    EXPECT_EQ(dialog.pnlOnline->text(), "2 Parlixs Online");
    // The two log-ins race, so either user may be in the top row. The test therefore looks for Bob
    // in both.
    const QStringList names = {dialog.ListView1->topLevelItem(0)->text(0), dialog.ListView1->topLevelItem(1)->text(0)};
    EXPECT_TRUE(names.contains("Bob")) << names.join(",").toStdString();
    EXPECT_EQ(a.state.directory.users[1].address, "127.0.0.1");
    // The server's list replaced the designed line.
    ASSERT_EQ(a.state.directory.directories.size(), 1u);
    EXPECT_EQ(a.state.directory.directories[0].host, "127.0.0.1");

    // A call by e-mail address is resolved to Bob's address and placed.
    a.calls.placeCall("bob@example.org", 0);
    // Leaving the looking-up state means the answer has arrived. Nothing listens for the call
    // itself, so it may fail soon after; the check below therefore excludes just the "not found"
    // outcome.
    ASSERT_TRUE(waitUntil([&] { return a.state.call.callState != kCallLookingUp; }));
    EXPECT_EQ(a.status().pnlUserName->text(), "Bob");
    EXPECT_EQ(a.status().pnlUserLocation->text(), "Paris");
    EXPECT_NE(a.state.call.callState, kCallEmailNotFound);
    a.calls.cancel();

    // An address nobody logged in with.
    a.calls.placeCall("nobody@example.org", 0);
    ASSERT_TRUE(waitUntil([&] { return a.state.call.callState == kCallEmailNotFound; }));
    // The state changes when the answer comes, but the window's text and button are redrawn on a
    // tick, so the test makes one.
    a.calls.statusTick();
    EXPECT_EQ(a.statusText(), "Email address not found");
    EXPECT_EQ(a.status().cmdCancel->text(), "OK");
}

TEST(DirectoryServerProgram, ServesOnTheDefaultPortAndStopsOnSigterm) {
    // The path of the program comes from the environment, and the test fails at once when it is
    // not set.
    const QString program = qEnvironmentVariable("PLX_DIRECTORY_SERVER");
    ASSERT_FALSE(program.isEmpty());
    QProcess server;
    server.start(program, {"--notice", "Be nice"});
    ASSERT_TRUE(server.waitForStarted(5000));
    // A started process is not yet listening, so new probe sockets try the port, up to 200 ms
    // each, until one gets through.
    ASSERT_TRUE(waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 2010);
        return probe.waitForConnected(200);
    }));
    RawClient c(2010);
    c.send("INT<ET>");
    EXPECT_EQ(c.next(), "INT;Be nice;<ET>");
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    // Ending by itself with code 0 shows that the program handles SIGTERM; the signal's default
    // action would be reported as a crash exit.
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QByteArray log = server.readAllStandardError();
    EXPECT_TRUE(log.contains("listening on port 2010")) << log.constData();
    EXPECT_TRUE(log.contains("stopped")) << log.constData();
}
