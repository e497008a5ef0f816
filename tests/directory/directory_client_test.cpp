// The directory client against a scripted server over real TCP on loopback.
#include "core/version.h"
#include "directory/directory_messages.h"
#include "directory/frm_connect.h"
#include "call_world.h"
#include "scripted_server.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace plx;
using namespace plx::test;

namespace {

// Drives the directory client from both ends: the fixture points the settings at a listening
// server, a test logs in or activates a connect dialog, the server sends prepared messages, and
// the test compares received bytes, shared state, recorded notices and dialog texts. Network
// events need a running Qt event loop, so tests wait for one visible effect before they check the
// rest. The login text below follows from the settings that CallWorld fills in and must change
// along with them.
const QByteArray kAnnLogin =
    QByteArray("LGN;Ann;ann@example.org;Boston;;1;") + kVersionLabel + ";YES;YES;<ET>";

struct DirectoryClientTest : ::testing::Test {
    CallWorld w;
    ScriptedServer server;

    void SetUp() override {
        // A fatal failure in SetUp() makes the test framework skip the test body, so no test runs
        // without a listening server.
        ASSERT_TRUE(server.listening);
        w.state.settings.DirAddress = "127.0.0.1";
        // The cast to signed 16 bits turns ports above 32767 negative: 40000 becomes -25536.
        // Converted back to unsigned 16 bits it is 40000 again.
        w.state.settings.DirPort = static_cast<std::int16_t>(server.port());
    }
    // Logs in as at start-up and waits until the server has both messages.
    void logIn() {
        w.directory.connectAndGreet();
        // The notice request follows the login, so its arrival proves that the login came too. A
        // failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(server.waitForBytes("INT<ET>"));
        ASSERT_TRUE(w.directory.isConnected());
    }
    // Adds the end marker itself, so tests pass just the text in front of it.
    void serverSays(const QByteArray& message) { server.send(message + "<ET>"); }
};

}  // namespace

TEST_F(DirectoryClientTest, StartupLoginGoesOutBeforeTheNoticeRequest) {
    logIn();
    // Comparing the whole stream checks the order and also that nothing else was sent.
    EXPECT_EQ(server.received, kAnnLogin + "INT<ET>");
    EXPECT_TRUE(w.messages.information.empty());
}

TEST_F(DirectoryClientTest, UnlistedUserSaysNo) {
    w.state.settings.ShowOnList = false;
    w.state.settings.Comment = "call me";
    logIn();
    // Two fields differ from kAnnLogin: the fifth now carries the comment and the eighth is NO
    // instead of YES.
    EXPECT_TRUE(server.received.startsWith(QByteArray("LGN;Ann;ann@example.org;Boston;call me;1;") + kVersionLabel +
                                           ";NO;YES;<ET>"));
}

// Both codes end as information messages. Field 2 is the text, so "ignored" in field 3 is dropped,
// while the tags in the second notice stay exactly as they were sent.
TEST_F(DirectoryClientTest, NoticesAreShownUpToTheFirstSeparator) {
    logIn();
    serverSays("INT;Welcome to the directory;ignored;");
    serverSays("MSG;Maintenance at <b>noon</b>;");
    ASSERT_TRUE(waitUntil([&] { return w.messages.information.size() == 2; }));
    EXPECT_EQ(w.messages.information[0], "Welcome to the directory");
    EXPECT_EQ(w.messages.information[1], "Maintenance at <b>noon</b>");
}

TEST_F(DirectoryClientTest, RefusalEmptiesTheDirectoryAddressAndCloses) {
    logIn();
    serverSays("BSY;Directory full;");
    ASSERT_TRUE(waitUntil([&] { return !w.messages.information.empty(); }));
    EXPECT_EQ(w.messages.information[0], "Directory full");
    // Address and connection state are read without another wait, so both must be settled once the
    // refusal has been shown. Only the server's view of the close needs more time.
    EXPECT_EQ(w.state.settings.DirAddress, "");
    EXPECT_FALSE(w.directory.isConnected());
    EXPECT_TRUE(waitUntil([&] { return server.closedPeers == 1; }));
}

TEST_F(DirectoryClientTest, UnknownCodesAndLaterPiecesAreIgnored) {
    logIn();
    serverSays("XYZ;something;");
    serverSays("ontinued tail of a long notice;");
    // Messages are handled in the order sent, so this notice marks the point where the two before
    // it are done. A list holding only "after" then proves that they showed nothing.
    serverSays("INT;after;");
    ASSERT_TRUE(waitUntil([&] { return !w.messages.information.empty(); }));
    EXPECT_EQ(w.messages.information, std::vector<std::string>{"after"});
}

TEST_F(DirectoryClientTest, RefusedConnectionEndsTheWaitWithTheTimedOutMessage) {
    // Read before the close, because a QTcpServer that no longer listens reports port 0.
    const quint16 closedPort = server.port();
    server.server.close();  // nothing listens there any more
    bool called = false, connected = true;
    w.directory.connectToDirectory(" 127.0.0.1 ", closedPort, [&](bool c) {
        called = true;
        connected = c;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }, 5000));
    EXPECT_FALSE(connected);
    ASSERT_EQ(w.messages.information.size(), 1u);
    EXPECT_EQ(w.messages.information[0], "Connection to Parlix User Directory Server at:  127.0.0.1 :" +
                                             std::to_string(closedPort) + " Timed out.");
}

TEST_F(DirectoryClientTest, InvalidHostShowsTheErrorOfTheTcpLayer) {
    // Starts as true and is checked right after the call with no wait, so the failure has to reach
    // the continuation before connectToDirectory() returns.
    bool connected = true;
    w.directory.connectToDirectory("no-such-host.invalid", 2010, [&](bool c) { connected = c; });
    EXPECT_FALSE(connected);
    ASSERT_EQ(w.messages.information.size(), 1u);
    EXPECT_EQ(w.messages.information[0], "Relayon Server Address is invalid: no-such-host.invalid:2010, 11001 " +
                                             tcp::describeError(tcp::kErrHostNotFound));
}

TEST_F(DirectoryClientTest, NothingHappensForABlankHostOrABlockedOwnAddress) {
    // Two hosts are blank, one of them only after trimming. The third is a loopback host while the
    // own address is something else. In each case the continuation must still run, with false,
    // before the call returns, or a caller would wait for ever.
    struct Case {
        const char* localAddress;
        const char* host;
    } cases[] = {{"127.0.0.1", ""}, {"127.0.0.1", "   "}, {"203.0.113.7", "127.0.0.1"}};
    for (const auto& c : cases) {
        w.net.localAddress = c.localAddress;
        bool called = false;
        w.directory.connectToDirectory(c.host, server.port(), [&](bool connected) {
            called = true;
            EXPECT_FALSE(connected);
        });
        EXPECT_TRUE(called) << c.host;
        EXPECT_FALSE(w.directory.isConnecting());
    }
    // A connection started by mistake would reach the server only after some event processing, so
    // an empty peer list means something only after this pause.
    QTest::qWait(200);
    EXPECT_TRUE(server.peers.empty());
    EXPECT_TRUE(w.messages.information.empty());
}

TEST_F(DirectoryClientTest, TimeOutWhenTheServerNeverAnswers) {
    // A listener whose accept queue is full: the handshake is never completed.
    ScriptedServer stuck;
    ASSERT_TRUE(stuck.listening);
    // Without accepts, finished connections stay in the kernel's queue, which the sockets below
    // fill up.
    stuck.server.pauseAccepting();
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 300; ++i) {
        // The sockets are kept in the vector because destroying one would close its connection and
        // could free a place in the queue.
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, stuck.port());
    }
    QTest::qWait(300);
    // Shortened so that the client's own limit ends the attempt well within the 8000 ms the test
    // waits.
    w.directory.setConnectLimit(std::chrono::milliseconds(1500));
    bool called = false, connected = true;
    w.directory.connectToDirectory("127.0.0.1", stuck.port(), [&](bool c) {
        called = true;
        connected = c;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }, 8000));
    // Whether a full queue holds back the handshake is up to the kernel. If it connects all the
    // same, the time-out cannot be produced here and the test is skipped instead of failed.
    if (connected) GTEST_SKIP() << "the kernel completed the handshake anyway";
    ASSERT_EQ(w.messages.information.size(), 1u);
    EXPECT_EQ(w.messages.information[0], "Connection to Parlix User Directory Server at: 127.0.0.1:" +
                                             std::to_string(stuck.port()) + " Timed out.");
    EXPECT_FALSE(w.directory.isConnected());
}

TEST_F(DirectoryClientTest, UserListFillsTheConnectDialog) {
    // The dialog is given the panel, so the panel is declared first and therefore destroyed last.
    // The other dialog tests keep this order too.
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    logIn();
    dialog.onActivated();  // connected: asks for the list
    EXPECT_EQ(dialog.panelStatus->text(), "Requesting User List");
    ASSERT_TRUE(server.waitForBytes("LS1<ET>"));
    // After the online and listed counts come groups of four: name, location, address, comment. Cy
    // has no comment, but the empty field keeps its place, otherwise Di would shift into Cy's
    // group.
    serverSays("LS1;0003;0005;Bob;Paris;10.0.0.2;hi;Cy;Rome;10.0.0.3;;<i>Di</i>;Oslo;10.0.0.4;bye;");
    ASSERT_TRUE(waitUntil([&] { return dialog.ListView1->topLevelItemCount() == 3; }));
    EXPECT_EQ(dialog.pnlOnline->text(), "3 Parlixs Online");
    EXPECT_EQ(dialog.pnlListed->text(), "5 Parlixs Listed");
    EXPECT_EQ(dialog.panelStatus->text(), "Select a user for connection");
    EXPECT_EQ(dialog.ListView1->topLevelItem(2)->text(0), "<i>Di</i>");
    // The row shows name, location and comment in columns 0 to 2. The address is checked in the
    // shared state below, where users[1] is Cy.
    EXPECT_EQ(dialog.ListView1->topLevelItem(0)->text(1), "Paris");
    EXPECT_EQ(dialog.ListView1->topLevelItem(0)->text(2), "hi");
    // Plain text format makes the label show tags as characters instead of rendering them as
    // markup.
    EXPECT_EQ(dialog.pnlOnline->textFormat(), Qt::PlainText);
    ASSERT_EQ(w.state.directory.users.size(), 3u);
    EXPECT_EQ(w.state.directory.users[1].address, "10.0.0.3");

    // A later list replaces the rows.
    serverSays("LS1;0001;0001;Eve;Lima;10.0.0.9;;");
    // Waiting for exactly one row tells replacing from appending, which would give four.
    ASSERT_TRUE(waitUntil([&] { return dialog.ListView1->topLevelItemCount() == 1; }));
    EXPECT_EQ(dialog.ListView1->topLevelItem(0)->text(0), "Eve");
}

TEST_F(DirectoryClientTest, UserListIsBoundedToAThousand) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    logIn();
    QByteArray list = "LS1;1200;1200;";
    for (int i = 0; i < 1200; ++i) list += "u" + QByteArray::number(i) + ";l;10.0.0.1;;";
    serverSays(list);
    ASSERT_TRUE(waitUntil([&] { return dialog.ListView1->topLevelItemCount() > 0; }));
    EXPECT_EQ(dialog.ListView1->topLevelItemCount(), 1000);
    EXPECT_EQ(w.state.directory.users.size(), 1000u);
    // The label takes its number from the message header, not from the stored rows, so it says
    // 1200 although 1000 are kept.
    EXPECT_EQ(dialog.pnlOnline->text(), "1200 Parlixs Online");
}

TEST_F(DirectoryClientTest, DirectoryListFillsTheBoxAndKeepsItsText) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    logIn();
    dialog.cboDirectory->setEditText("typed.example:2010");
    serverSays("VCL;dir.example;2010;Primary;backup.example;2011;Backup;");
    // The box starts with one designed line, so a count of two shows that the received servers
    // replace it; appending them would give three.
    ASSERT_TRUE(waitUntil([&] { return dialog.cboDirectory->count() == 2; }));
    EXPECT_EQ(dialog.cboDirectory->itemText(0), "dir.example:2010  (Primary)");
    EXPECT_EQ(dialog.cboDirectory->itemText(1), "backup.example:2011  (Backup)");
    // Refilling an editable box can change its edit text, so what the user was typing has to
    // survive the new list.
    EXPECT_EQ(dialog.cboDirectory->currentText(), "typed.example:2010");
    ASSERT_EQ(w.state.directory.directories.size(), 2u);
    EXPECT_EQ(w.state.directory.directories[1].port, 2011);
}

TEST_F(DirectoryClientTest, EmailNotFoundTurnsTheStatusWindow) {
    logIn();
    // The argument is an e-mail address, so the call first asks the directory. Until the answer
    // comes the state is kCallLookingUp, and the window shows the address as the name and
    // "Unknown" as the location.
    w.calls.placeCall("bob@example.org", 0);
    EXPECT_EQ(w.state.call.callState, kCallLookingUp);
    ASSERT_TRUE(server.waitForBytes("GEM;bob@example.org;<ET>"));
    EXPECT_EQ(w.status().pnlUserName->text(), "bob@example.org");
    EXPECT_EQ(w.status().pnlUserLocation->text(), "Unknown");
    EXPECT_TRUE(w.status().isVisible());
    serverSays("GER;bob@example.org;;;0.0.0.0;");
    ASSERT_TRUE(waitUntil([&] { return w.state.call.callState == kCallEmailNotFound; }));
    // The answer changes the call state; the test runs the tick by hand before it reads the window
    // texts.
    w.calls.statusTick();
    EXPECT_EQ(w.statusText(), "Email address not found");
    EXPECT_EQ(w.status().cmdCancel->text(), "OK");
    EXPECT_EQ(w.status().pnlSecond->text(), "IDLE");
    EXPECT_TRUE(w.status().isVisible());
}

TEST_F(DirectoryClientTest, EmailAnswerWithoutALookupIsIgnored) {
    logIn();
    serverSays("GER;x@example.org;Mallory;Nowhere;127.0.0.1;");
    // Comes after the e-mail answer on the same connection, so once it is shown the answer has
    // been handled, and the idle state below is a result rather than a check made too early.
    serverSays("INT;marker;");
    ASSERT_TRUE(waitUntil([&] { return !w.messages.information.empty(); }));
    EXPECT_EQ(w.state.call.callState, kCallIdle);
    EXPECT_FALSE(w.calls.statusWindow().isLoaded());
}

TEST_F(DirectoryClientTest, EmailCallWithoutDirectoryDoesNothing) {
    // No login came before, so there is no connection to send the lookup on. The call is dropped
    // without a state change, window or message.
    w.calls.placeCall("bob@example.org", 0);
    EXPECT_EQ(w.state.call.callState, kCallIdle);
    EXPECT_FALSE(w.status().isLoaded());
    EXPECT_TRUE(w.messages.information.empty());
}

TEST_F(DirectoryClientTest, ConnectDialogActivationConnectsThenAsksForTheListNextTime) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    dialog.onActivated();
    EXPECT_EQ(dialog.panelStatus->text(), "Connecting to User Directory");
    ASSERT_TRUE(waitUntil([&] { return dialog.panelStatus->text() == "Select a user for connection"; }));
    // The status text can change before the server has read the bytes, so their arrival is awaited
    // separately.
    ASSERT_TRUE(server.waitForBytes("INT<ET>"));
    EXPECT_EQ(server.received, kAnnLogin + "INT<ET>");  // no list on the activation that connected
    dialog.onActivated();  // switching back while connected
    ASSERT_TRUE(server.waitForBytes("LS1<ET>"));
    // The received bytes add up over the whole test, so the first login shows up again and a
    // second one would be noticed.
    EXPECT_EQ(server.received, kAnnLogin + "INT<ET>LS1<ET>");
}

TEST_F(DirectoryClientTest, ConnectDialogReportsAnUnreachableDirectory) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    // SetUp() has already stored the port in the settings, so the activation tries a port where
    // nothing listens any more.
    server.server.close();
    dialog.onActivated();
    ASSERT_TRUE(waitUntil([&] { return dialog.panelStatus->text() == "Unable to Contact User Directory"; }, 5000));
}

TEST_F(DirectoryClientTest, RefreshAsksOnlyWhileConnected) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    dialog.cmdRefresh->click();
    // Gives a connection wrongly started by the click time to show up before the peer list is
    // checked.
    QTest::qWait(100);
    EXPECT_TRUE(server.peers.empty());
    logIn();
    dialog.cmdRefresh->click();
    ASSERT_TRUE(server.waitForBytes("LS1<ET>"));
}

// Fixed ports: the test runs in a network namespace of its own.
TEST_F(DirectoryClientTest, ChoosingADirectoryServer) {
    ScriptedServer primary(2010), other(3010);
    ASSERT_TRUE(primary.listening);
    ASSERT_TRUE(other.listening);
    struct Case {
        QString text;
        bool pickFromList;
        ScriptedServer* expected;
        const char* host;
        int port;
    } cases[] = {
        {"localhost:2010  (Primary Directory)", true, &primary, "localhost", 2010},  // a line of the list
        {"127.0.0.1", false, &primary, "127.0.0.1", 2010},                          // no port: 2010
        {"127.0.0.1:30100", false, &other, "127.0.0.1", 3010},                      // four digits read
    };
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    // No directory is designed in: the line a "VCL" would have put there.
    ASSERT_EQ(dialog.cboDirectory->count(), 0);
    dialog.cboDirectory->addItem("localhost:2010  (Primary Directory)");
    for (const auto& c : cases) {
        const int before = static_cast<int>(c.expected->peers.size());
        c.expected->received.clear();
        if (c.pickFromList) {
            dialog.cboDirectory->setCurrentIndex(0);
            emit dialog.cboDirectory->activated(0);
        } else {
            dialog.cboDirectory->setEditText(c.text);
            QTest::keyClick(dialog.cboDirectory->lineEdit(), Qt::Key_Return);
        }
        EXPECT_EQ(dialog.panelStatus->text(), "Establishing connection with Directory");
        ASSERT_TRUE(c.expected->waitForBytes("INT<ET>")) << c.text.toStdString();
        EXPECT_EQ(c.expected->received, kAnnLogin + "INT<ET>");
        EXPECT_EQ(static_cast<int>(c.expected->peers.size()), before + 1);
        EXPECT_EQ(dialog.panelStatus->text(), "Select a user for a connection");
        EXPECT_EQ(w.state.settings.DirAddress, c.host);
        EXPECT_EQ(w.state.settings.DirPort, c.port);
        EXPECT_EQ(dialog.cboDirectory->count(), 1) << "ENTER must not add a line";
    }
}

TEST_F(DirectoryClientTest, ChoosingAnUnreachableServer) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    dialog.cboDirectory->setEditText("127.0.0.1:4444");
    QTest::keyClick(dialog.cboDirectory->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog.panelStatus->text() == "Unable to Contact Relayon Server"; }, 5000));
    // The chosen port stays in the settings even though the connection failed.
    EXPECT_EQ(w.state.settings.DirPort, 4444);
}

TEST_F(DirectoryClientTest, EventsDuringTheStartOfAnAttemptStartNoSecondOne) {
    ConnectPanel panel(w.net.localAddress, w.state.directory, w.directory, w.calls);
    FrmConnect dialog(w.state.settings, w.state.directory, panel);
    // The dialog becoming active while the start-up log-in begins.
    QTimer::singleShot(0, &dialog, [&] { dialog.onActivated(); });
    w.directory.connectAndGreet();
    ASSERT_TRUE(server.waitForBytes("INT<ET>"));
    QTest::qWait(100);
    EXPECT_EQ(server.received, kAnnLogin + "INT<ET>");
    // One peer and one login show that the activation joined the running attempt instead of
    // opening another.
    EXPECT_EQ(server.peers.size(), 1u);
    EXPECT_TRUE(w.messages.information.empty());

    // A newer attempt made before the older one connected wins: the older connection is
    // closed and its continuation dropped.
    int olderCalls = 0, newerCalls = 0;
    QTimer::singleShot(0, &dialog, [&] {
        // A success adds 1 and a failure 100, so the expected total of 1 can only mean one
        // successful call.
        w.directory.connectToDirectory("127.0.0.1", server.port(), [&](bool c) { newerCalls += c ? 1 : 100; });
    });
    w.directory.connectToDirectory("127.0.0.1", server.port(), [&](bool) { ++olderCalls; });
    ASSERT_TRUE(waitUntil([&] { return newerCalls > 0; }));
    // Leaves time for a late continuation of the older attempt, which would raise olderCalls.
    QTest::qWait(100);
    EXPECT_EQ(newerCalls, 1);
    EXPECT_EQ(olderCalls, 0);
    // One peer from the start-up login, one from the older attempt and one from the newer: the
    // older one did reach the server before it was dropped.
    EXPECT_EQ(server.peers.size(), 3u);
    EXPECT_TRUE(w.messages.information.empty());
}

TEST_F(DirectoryClientTest, ARequestThatCannotGoOutIsReported) {
    logIn();
    // Without the event loop nothing leaves the send buffer: the second request finds it full.
    const std::string email(tcp::kDirectoryBuffer, 'a');
    testing::internal::CaptureStderr();
    w.directory.lookUpEmail(email);
    w.directory.lookUpEmail(email);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("parlix20: directory server: a request of "), std::string::npos) << text;
    EXPECT_NE(text.find(" bytes was not sent, "), std::string::npos) << text;
    EXPECT_TRUE(w.directory.isConnected());
}
