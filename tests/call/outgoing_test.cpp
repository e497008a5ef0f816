// Placing calls against a scripted answering side on the fixed call ports of loopback
// (the test runs in a network namespace of its own).
#include "core/connections.h"
#include "wire/wire_format.h"
#include "directory/call_world.h"
#include "directory/scripted_server.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace plx;
using namespace plx::test;

namespace {

// A listener on the call-control port that takes no connection: its accept queue is full,
// so a connection attempt hangs like one to a far host that does not answer.
struct StuckListener {
    ScriptedServer server{kControlPort};
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    StuckListener() {
        server.server.pauseAccepting();
        for (int i = 0; i < 300; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, kControlPort);
        }
        QTest::qWait(300);
    }
};

struct OutgoingTest : ::testing::Test {
    CallWorld w;
    std::unique_ptr<ScriptedServer> control, data;

    // Answering side that replies `answer` to the call request.
    void answerWith(const QByteArray& answer) {
        control.reset();
        data.reset();
        control = std::make_unique<ScriptedServer>(kControlPort);
        data = std::make_unique<ScriptedServer>(kDataPort);
        ASSERT_TRUE(control->listening);
        ASSERT_TRUE(data->listening);
        control->onData = [answer](QTcpSocket* s, const QByteArray& bytes) {
            if (bytes.startsWith("RQC;")) s->write(answer);
        };
    }
    bool waitForState(int state, int ms = 10000) {
        return waitUntil([&] { return w.state.call.callState == state; }, ms);
    }
};

}  // namespace

TEST_F(OutgoingTest, BusyAndRefusalLeaveTheWindowAtTheirTexts) {
    struct Case {
        QByteArray answer;
        int state;
        const char* text;
        const char* logEntry;
    } cases[] = {
        {"BSY", kCallBusy, "Busy", "User at 127.0.0.1 busy."},
        {"RRS;NO;", kCallRefused, "Connection Response is NO", "Call Not Accepted from 127.0.0.1"},
    };
    for (const auto& c : cases) {
        answerWith(c.answer);
        w.log.clear();
        w.calls.placeCall("127.0.0.1", 0);
        EXPECT_EQ(w.state.call.callState, kCallEstablishing);
        EXPECT_EQ(w.status().pnlUserName->text(), "Unknown");
        EXPECT_EQ(w.status().pnlUserLocation->text(), "127.0.0.1");
        ASSERT_TRUE(waitForState(c.state)) << c.text;
        EXPECT_TRUE(waitUntil([&] { return control->closedPeers == 1; })) << "the caller closes";
        QTest::qWait(50);  // the close must not turn the state into "failed"
        w.calls.statusTick();
        EXPECT_EQ(w.statusText(), c.text);
        EXPECT_EQ(w.status().cmdCancel->text(), "OK");
        EXPECT_EQ(w.status().pnlSecond->text(), "IDLE");
        EXPECT_TRUE(w.status().isLoaded());
        EXPECT_EQ(w.entries(), std::vector<std::string>{c.logEntry});
        EXPECT_TRUE(data->peers.empty());

        // The request that went out.
        const std::string request = control->received.toStdString();
        EXPECT_EQ(request.substr(0, 15), "RQC;Ann;Boston;");
        EXPECT_EQ(wire::separatorCount(request), 4);
        w.calls.cancel();
    }
}

TEST_F(OutgoingTest, ShortAcceptanceBringsTheCallUp) {
    answerWith("RRS;YES;");
    w.state.settings.SendWelcome = true;
    w.state.chat.queue("left over");
    w.state.media.video.fullFrameRequest = false;
    w.calls.placeCall(" 127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return w.state.call.dataConnState == kDataOpen; }));
    EXPECT_EQ(w.state.call.callState, kCallAccepted);
    ASSERT_EQ(data->peers.size(), 1u);
    EXPECT_EQ(w.entries(), (std::vector<std::string>{"Call Accepted from ,  127.0.0.1, ", "Placed call to 127.0.0.1"}));
    EXPECT_EQ(w.chat.shown, 1);
    EXPECT_EQ(w.chat.conversation, "") << "a short acceptance names nobody to greet";
    EXPECT_EQ(w.sound.played, std::vector<std::string>{"ringin.wav"});
    EXPECT_TRUE(w.indicators.connected);
    EXPECT_EQ(w.indicators.durationResets, 1);
    EXPECT_EQ(w.connectHidden, 1);
    EXPECT_TRUE(w.state.media.video.fullFrameRequest);
    // What the last call left is dropped; the welcome line is the one waiting.
    ASSERT_FALSE(w.state.chat.empty());
    EXPECT_EQ(w.state.chat.front(), w.state.settings.WelcomeMsg);
    w.state.chat.pop();
    EXPECT_TRUE(w.state.chat.empty());

    // The status window closes itself on its next tick.
    ASSERT_TRUE(w.status().isVisible());
    w.calls.statusTick();
    EXPECT_FALSE(w.status().isLoaded());
    EXPECT_FALSE(w.status().isVisible());
}

TEST_F(OutgoingTest, FullAcceptanceIsLoggedWithTheAnswerersDetails) {
    answerWith("RRS;YES;Bob;Paris;14:30;");
    w.state.directory.users = {{"Zed", "Zurich", "10.9.9.9", ""}, {"Bob", "Paris", "127.0.0.1", "hi"}};
    w.calls.placeCall("127.0.0.1", 2);
    EXPECT_EQ(w.status().pnlUserName->text(), "Bob");
    EXPECT_EQ(w.status().pnlUserLocation->text(), "Paris");
    ASSERT_TRUE(waitUntil([&] { return w.state.call.dataConnState == kDataOpen; }));
    ASSERT_GE(w.entries().size(), 1u);
    EXPECT_EQ(w.entries()[0], "Call Accepted from Bob, Paris 127.0.0.1, 14:30");
    EXPECT_EQ(w.chat.conversation, "Call: Bob, Time in Paris is 14:30.\r\n");
    EXPECT_EQ(w.state.call.acceptedName, "Bob");
    EXPECT_TRUE(w.state.chat.empty()) << "no welcome message unless asked for";
}

TEST_F(OutgoingTest, StatusWindowCountsSecondsWhileWaiting) {
    control = std::make_unique<ScriptedServer>(kControlPort);  // never answers
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitForState(kCallRequesting));
    w.calls.statusTick();
    w.calls.statusTick();
    EXPECT_EQ(w.statusText(), "Connection Made...Requesting");
    EXPECT_EQ(w.status().pnlSecond->text(), "2 sec");
    EXPECT_EQ(w.status().cmdCancel->text(), "Cancel");
    // The answering side goes away before answering.
    control->peers.front()->close();
    ASSERT_TRUE(waitForState(kCallFailed));
    w.calls.statusTick();
    EXPECT_EQ(w.statusText(), "Connection Failed");
    EXPECT_EQ(w.status().pnlSecond->text(), "IDLE");
}

TEST_F(OutgoingTest, NothingListeningFailsTheCall) {
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitForState(kCallFailed, 5000));
    w.calls.statusTick();
    EXPECT_EQ(w.statusText(), "Connection Failed");
    EXPECT_EQ(w.status().cmdCancel->text(), "OK");
}

TEST_F(OutgoingTest, MissingDataListenerReportsTheDataTimeOut) {
    control = std::make_unique<ScriptedServer>(kControlPort);
    control->onData = [](QTcpSocket* s, const QByteArray&) { s->write("RRS;YES;"); };
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return !w.messages.information.empty(); }));
    EXPECT_EQ(w.messages.information[0], "Data Connection to 127.0.0.1 Timed out.");
    EXPECT_EQ(w.state.call.dataConnState, kDataNone);
    EXPECT_TRUE(w.net.ippControl.isConnected()) << "the call-control connection stays open";
}

TEST_F(OutgoingTest, InvalidHostClosesTheWindowOnItsNextTick) {
    w.calls.placeCall("no-such-host.invalid", 0);
    ASSERT_EQ(w.messages.information.size(), 1u);
    EXPECT_EQ(w.messages.information[0], "You have entered an invalid Host Address: 11001 " +
                                             tcp::describeError(tcp::kErrHostNotFound));
    EXPECT_EQ(w.state.call.callState, kCallCanceled);
    EXPECT_TRUE(w.status().isVisible());
    w.calls.statusTick();
    EXPECT_FALSE(w.status().isVisible());
}

TEST_F(OutgoingTest, CallsThatArePlacedNowhere) {
    struct Case {
        const char* localAddress;
        const char* text;
        const char* message;  // nullptr: nothing shown
    } cases[] = {
        {"127.0.0.1", "", "Select a user on the list or enter an E-Mail or IP Address to place a call."},
        {"127.0.0.1", "   ", "Select a user on the list or enter an E-Mail or IP Address to place a call."},
        {"127.0.0.1", "203.0.113.4", nullptr},  // the blocked prefix in the text
        {"203.0.113.9", "127.0.0.1", nullptr},  // or in the own address
    };
    for (const auto& c : cases) {
        w.messages.information.clear();
        w.net.localAddress = c.localAddress;
        w.calls.placeCall(c.text, 0);
        EXPECT_EQ(w.state.call.callState, kCallIdle) << c.text;
        EXPECT_FALSE(w.status().isLoaded());
        if (c.message) {
            EXPECT_EQ(w.messages.information, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(w.messages.information.empty());
        }
    }
    EXPECT_TRUE(w.log.lines().empty());
}

TEST_F(OutgoingTest, CancelDuringTheConnectWaitStopsTheCallForGood) {
    StuckListener stuck;
    ASSERT_TRUE(stuck.server.listening);
    w.calls.placeCall("127.0.0.1", 0);
    QTest::qWait(500);
    if (w.state.call.callState != kCallEstablishing) GTEST_SKIP() << "the kernel completed the handshake";
    w.status().cmdCancel->click();
    EXPECT_EQ(w.state.call.callState, kCallCanceled);
    EXPECT_FALSE(w.status().isVisible());
    // The listener now takes its queue: a request from the cancelled call must never come.
    stuck.server.server.resumeAccepting();
    stuck.fillers.clear();
    QTest::qWait(3000);
    EXPECT_FALSE(stuck.server.received.contains("RQC;"));
    EXPECT_EQ(w.state.call.callState, kCallCanceled);
}

TEST_F(OutgoingTest, CancelAfterTheRequestIgnoresALateAcceptance) {
    control = std::make_unique<ScriptedServer>(kControlPort);
    data = std::make_unique<ScriptedServer>(kDataPort);
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitForState(kCallRequesting));
    w.calls.cancel();
    EXPECT_FALSE(w.net.ippControl.isConnected());
    ASSERT_TRUE(waitUntil([&] { return control->closedPeers == 1; }));
    control->send("RRS;YES;");  // too late: nobody reads it any more
    QTest::qWait(500);
    EXPECT_TRUE(data->peers.empty());
    EXPECT_EQ(w.state.call.callState, kCallCanceled);
    EXPECT_TRUE(w.log.lines().empty());
}

TEST_F(OutgoingTest, NoConnectionWithinTheLimitTimesOut) {
    StuckListener stuck;
    w.calls.setLimits(std::chrono::milliseconds(1500), OutgoingCalls::kDataLimit);
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return w.state.call.callState != kCallEstablishing; }, 8000));
    if (w.state.call.callState == kCallRequesting) GTEST_SKIP() << "the kernel completed the handshake";
    EXPECT_EQ(w.state.call.callState, kCallTimedOut);
    w.calls.statusTick();
    EXPECT_EQ(w.statusText(), "Connection Timed Out");
    EXPECT_EQ(w.status().cmdCancel->text(), "OK");
    EXPECT_EQ(w.status().pnlSecond->text(), "IDLE");
}

TEST_F(OutgoingTest, AcceptanceWhileRingingOneselfDoesNotRingAgain) {
    // This side's own listener holds connection 1 (calling oneself).
    ASSERT_FALSE(w.net.ipdControl.listen(kControlPort));
    ASSERT_FALSE(w.net.ipdPlx.listen(kDataPort));
    w.net.ipdControl.setAdmission({});
    QObject::connect(&w.net.ipdControl, &tcp::TcpServer::dataIn, &w.net.ipdControl,
            [&](int n, const QByteArray& piece, bool) {
                if (piece.startsWith("RQC;")) w.net.ipdControl.write(n, "RRS;YES;");
            });
    w.calls.placeCall("127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return w.state.call.dataConnState == kDataOpen; }));
    EXPECT_TRUE(w.sound.played.empty());
}

TEST_F(OutgoingTest, ANewCallAfterAFinalStateStartsTheWindowAfresh) {
    w.calls.placeCall("127.0.0.1", 0);  // nothing listens: failed
    ASSERT_TRUE(waitForState(kCallFailed, 5000));
    w.calls.statusTick();
    ASSERT_EQ(w.status().cmdCancel->text(), "OK");
    answerWith("RRS;NO;");  // left open at "OK", the user calls again
    w.calls.placeCall("127.0.0.1", 0);
    EXPECT_EQ(w.status().cmdCancel->text(), "Cancel");
    EXPECT_EQ(w.status().pnlSecond->text(), "0 sec");
    EXPECT_EQ(w.state.call.statusSeconds, 0);
    ASSERT_TRUE(waitForState(kCallRefused));
}
