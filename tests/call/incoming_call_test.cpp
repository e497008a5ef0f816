// The answering side against a raw caller over real TCP (own network namespace).
#include "answering_fixture.h"

#include "platform/twips.h"
#include "wire/wire_format.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

using namespace plx;
using namespace plx::test;

namespace {

class IncomingCall : public ::testing::Test {
protected:
    AnsweringSide side;
    RawPeer caller;

    FrmCallIn& window() { return side.control->incoming().callInWindow(); }
    FrmBusyNotify& busyNotice() { return side.control->incoming().busyWindow(); }
    IncomingCalls& incoming() { return side.control->incoming(); }
    std::string message() const {
        return const_cast<IncomingCall*>(this)->window().lblCallMessage->text().toStdString();
    }
    void call(RawPeer& peer, const std::string& request = "RQC;Ann;Boston;9:05;") {
        ASSERT_TRUE(peer.connectTo(kControlPort));
        peer.send(request);
    }
};

TEST_F(IncomingCall, AutoAcceptAnswersShortAtOnceAndClosesAfterFourSeconds) {
    side.state.settings.AutoAccept = true;
    QElapsedTimer clock;
    clock.start();
    call(caller);
    ASSERT_TRUE(caller.waitReceived("RRS;YES;"));
    EXPECT_LT(clock.elapsed(), 2000) << "the short acceptance goes out at once";
    EXPECT_EQ(caller.received(), "RRS;YES;");
    EXPECT_TRUE(side.state.call.acceptedCall);
    ASSERT_TRUE(window().loaded());
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(message(), "Auto Accepting this Call");
    EXPECT_FALSE(window().cmdCallYes->isEnabled());
    EXPECT_FALSE(window().cmdCallNo->isEnabled());
    EXPECT_TRUE(window().chkAutoAccept->isChecked());
    EXPECT_EQ(window().panels.pnlUserName->text(), "Ann");
    EXPECT_EQ(window().panels.pnlUserLocation->text(), "Boston");
    EXPECT_EQ(side.sound.played, std::vector<std::string>{"ringin.wav"});
    const QRect screen = window().screen()->availableGeometry();
    EXPECT_EQ(window().frameGeometry().right(), screen.right()) << "at the right edge of the screen";
    EXPECT_GE(window().frameGeometry().top(), screen.top() + twips::toPixelsY(kNoticeBandTwips))
        << "below the notices";
    EXPECT_TRUE(side.logHas("Received Call from Ann, Boston 127.0.0.1, 9:05")) << side.logText();
    EXPECT_TRUE(side.chat.isVisible());
    EXPECT_EQ(side.chat.conversation(), "Call: Ann, Time in Boston is 9:05.\n");

    ASSERT_TRUE(waitUntil([&] { return !window().loaded(); }, 8000));
    EXPECT_GE(clock.elapsed(), 3500);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(side.state.settings.AutoAccept);
    EXPECT_EQ(caller.received(), "RRS;YES;") << "nothing more is sent";
}

TEST_F(IncomingCall, AutoDeclineCountsDownAndRefusesAfterAutoDecTime) {
    side.state.settings.AutoAccept = false;
    side.state.settings.AutoDecTime = 10;
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    QElapsedTimer clock;
    clock.start();
    // Collects each new text once, starting with the question that is shown before the countdown.
    std::vector<std::string> texts{message()};
    ASSERT_TRUE(waitUntil(
        [&] {
            // Texts count only while the window is loaded. The condition is polled every few
            // milliseconds, so a text that stays for a second is not missed.
            if (window().loaded() && message() != texts.back()) texts.push_back(message());
            return caller.received().find("RRS;NO;") != std::string::npos;
        },
        15000));
    // The clock starts only after the window was noticed, so part of the ten seconds may already
    // be gone.
    EXPECT_GE(clock.elapsed(), 9000);
    EXPECT_EQ(caller.received(), "RRS;NO;");
    std::vector<std::string> expected{"Would you like to accept this call?"};
    // With a time of 10 the question fills the first second, the countdown shows 9 down to 1, and
    // the refusal goes out where 0 would come. That makes ten texts.
    for (int left = 9; left >= 1; --left) expected.push_back("Auto-Declining Call in " + std::to_string(left) + " Seconds.");
    EXPECT_EQ(texts, expected);
    ASSERT_TRUE(waitUntil([&] { return !window().loaded(); }));
    EXPECT_TRUE(side.logHas("Auto-Declined call from: Ann, Boston")) << side.logText();
    EXPECT_FALSE(side.state.call.acceptedCall);
}

TEST_F(IncomingCall, YesSendsFullAcceptance) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    EXPECT_TRUE(window().cmdCallYes->isEnabled());
    EXPECT_EQ(caller.received(), "") << "nothing before the user chooses";
    // The time is taken before and after the answer, because the minute may change in between;
    // either value is accepted.
    const std::string before = wire::timeOfDayNow();
    QTest::mouseClick(window().cmdCallYes, Qt::LeftButton);
    ASSERT_TRUE(caller.waitReceived("RRS;YES;"));
    const std::string got = caller.received();
    const std::string after = wire::timeOfDayNow();
    EXPECT_TRUE(got == "RRS;YES;Bob;Paris;" + before + ";" || got == "RRS;YES;Bob;Paris;" + after + ";") << got;
    // The full acceptance ends each of its five fields with a separator: RRS, YES, name, place and
    // time. The automatic one stops after two.
    EXPECT_EQ(wire::separatorCount(got), 5);
    EXPECT_TRUE(side.state.call.acceptedCall);
    EXPECT_FALSE(window().loaded());
}

TEST_F(IncomingCall, NoSendsRefusal) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    QTest::mouseClick(window().cmdCallNo, Qt::LeftButton);
    ASSERT_TRUE(caller.waitReceived("RRS;NO;"));
    // The exact comparison comes after a pause, so that a second message after the refusal would
    // be caught.
    settle();
    EXPECT_EQ(caller.received(), "RRS;NO;");
    EXPECT_FALSE(side.state.call.acceptedCall);
    EXPECT_FALSE(window().loaded());
}

TEST_F(IncomingCall, AnswerAfterCallerHasGoneSendsNothing) {
    for (const bool pressYes : {true, false}) {
        RawPeer peer;
        call(peer);
        ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
        peer.close();
        // The button must be pressed only once the program knows that the caller has left. It also
        // frees slot 1 for the second pass of the loop.
        ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));
        QTest::mouseClick(pressYes ? window().cmdCallYes : window().cmdCallNo, Qt::LeftButton);
        EXPECT_FALSE(window().loaded());
        EXPECT_FALSE(side.state.call.acceptedCall) << "no acceptance went out";
    }
}

TEST_F(IncomingCall, UntickingAutoAcceptTurnsSettingOffOnUnload) {
    side.state.settings.AutoAccept = true;
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    // The tick is taken away while the window is still counting towards its own closing. The
    // setting must keep its old value until then, and the call stays accepted meanwhile.
    window().chkAutoAccept->setChecked(false);
    EXPECT_TRUE(side.state.settings.AutoAccept) << "written back only on unload";
    ASSERT_TRUE(waitUntil([&] { return !window().loaded(); }, 8000));
    EXPECT_FALSE(side.state.settings.AutoAccept);
}

TEST_F(IncomingCall, SecondRequestWhileFirstWindowOpenGetsBusy) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    RawPeer second;
    call(second, "RQC;Carl;Rome;10:15;");
    ASSERT_TRUE(second.waitReceived("BSY"));
    // The busy caller is in slot 2 and is not cut off after the answer, so its connection is still
    // there to be checked.
    ASSERT_TRUE(side.net.ipdControl.isConnected(2));
    settle();
    EXPECT_EQ(second.received(), "BSY");
    EXPECT_EQ(caller.received(), "") << "the first caller is left alone";
    EXPECT_TRUE(busyNotice().loaded());
    EXPECT_EQ(busyNotice().panels.pnlUserName->text(), "Carl");
    EXPECT_EQ(busyNotice().frameGeometry().right(), busyNotice().screen()->geometry().right());
    EXPECT_EQ(busyNotice().frameGeometry().top(), busyNotice().screen()->geometry().top());
    EXPECT_EQ(busyNotice().panels.pnlUserLocation->text(), "Rome");
    EXPECT_EQ(window().panels.pnlUserName->text(), "Ann");
    EXPECT_TRUE(side.logHas("Sent busy to :Carl, Rome 127.0.0.1")) << side.logText();
    // The sound plays for the refused request too, once with the call window and once with the
    // busy notice.
    EXPECT_EQ(side.sound.played, (std::vector<std::string>{"ringin.wav", "ringin.wav"}));
    ASSERT_TRUE(waitUntil([&] { return !busyNotice().loaded(); }, 7000)) << "the notice goes after 4 seconds";
    EXPECT_FALSE(busyNotice().isVisible());
}

TEST_F(IncomingCall, VersionOneRequestGetsBusyAndNotice) {
    // Three separators instead of four, with no time field, mark the older form of the request.
    call(caller, "RQC;Ann;Boston;");
    ASSERT_TRUE(caller.waitReceived("BSY"));
    settle();
    EXPECT_EQ(caller.received(), "BSY");
    EXPECT_TRUE(busyNotice().loaded());
    EXPECT_FALSE(window().loaded());
    ASSERT_EQ(side.messages.information.size(), 1u);
    EXPECT_EQ(side.messages.information[0],
              "Parlix v2.0 is not compatible with v1.0.  This user has been sent a busy signal.");
    EXPECT_TRUE(side.logHas("Parlix v1.0 User:Ann, Boston 127.0.0.1")) << side.logText();
}

TEST_F(IncomingCall, MalformedOrForeignMessagesGetNoAnswer) {
    // The number of separators and the case of the letters both matter: the first entry has five
    // separators and the second two, where a request has four, or three in the older form.
    const char* cases[] = {
        "RQC;Ann;Bos;ton;9:05;",   // a ";" inside the location
        "RQC;Ann;",
        "RQC",
        "RRS;YES;",
        "BSY",
        "XYZ;a;b;c;",
        "rqc;Ann;Boston;9:05;",
        "\x01\x02\xff",
    };
    for (const char* text : cases) {
        RawPeer peer;
        call(peer, text);
        // Silence can only be shown by waiting, so each case gets a fixed pause before the checks.
        settle();
        EXPECT_EQ(peer.received(), "") << text;
        EXPECT_FALSE(window().loaded()) << text;
        EXPECT_FALSE(busyNotice().loaded()) << text;
        peer.close();
        // The next case needs slot 1 empty, or a leftover connection could influence its result.
        ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));
    }
    EXPECT_TRUE(side.log.lines().empty()) << side.logText();
    EXPECT_TRUE(side.sound.played.empty());
    EXPECT_TRUE(side.messages.information.empty());
}

TEST_F(IncomingCall, CallToOneselfRingsNormally) {
    auto& ipp = side.net.ippControl;
    ASSERT_FALSE(ipp.setRemoteHost("127.0.0.1"));
    ipp.setRemotePort(kControlPort);
    ASSERT_FALSE(ipp.connectToRemote());
    // The program is at both ends here: its outgoing client and slot 1 of its own listener are the
    // same connection. An outgoing call normally makes a request busy, but this one must ring.
    ASSERT_TRUE(waitUntil([&] { return ipp.isConnected() && side.net.ipdControl.isConnected(1); }));
    ASSERT_GT(ipp.write(wire::callRequest("Me", "Home", "8:00")), 0);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    EXPECT_FALSE(busyNotice().loaded());
    EXPECT_EQ(window().panels.pnlUserName->text(), "Me");
    EXPECT_TRUE(side.logHas("Received Call from Me, Home 127.0.0.1, 8:00")) << side.logText();
    // Meanwhile another caller is busy: our own call holds connection 1.
    call(caller, "RQC;Carl;Rome;10:15;");
    ASSERT_TRUE(caller.waitReceived("BSY"));
}

TEST_F(IncomingCall, RequestWhileOwnOutgoingCallIsUpIsBusy) {
    FarListener elsewhere;
    ASSERT_TRUE(elsewhere.connect(side.net.ippControl, 2500));
    RawPeer stranger("127.0.0.2");
    call(stranger);
    ASSERT_TRUE(stranger.waitReceived("BSY"));
    EXPECT_EQ(side.net.ipdControl.remoteAddress(1), "127.0.0.2") << "busy although it holds connection 1";
    EXPECT_FALSE(window().loaded());
    EXPECT_TRUE(side.logHas("Sent busy to :Ann, Boston 127.0.0.2")) << side.logText();
}

TEST_F(IncomingCall, CallerTextsAreShownAsPlainText) {
    call(caller, "RQC;<b>Ann</b>;<img src=x>;9:05;");
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    // A QLabel left at its default format guesses whether text is markup and would render these
    // names. Plain text shows the caller's characters as they came.
    EXPECT_EQ(window().panels.pnlUserName->textFormat(), Qt::PlainText);
    EXPECT_EQ(window().panels.pnlUserLocation->textFormat(), Qt::PlainText);
    EXPECT_EQ(window().panels.pnlUserName->text(), "<b>Ann</b>");
    EXPECT_EQ(side.chat.conversation(), "Call: <b>Ann</b>, Time in <img src=x> is 9:05.\n");
    RawPeer second;
    call(second, "RQC;<i>Carl</i>;Rome;10:15;");
    ASSERT_TRUE(second.waitReceived("BSY"));
    EXPECT_EQ(busyNotice().panels.pnlUserName->textFormat(), Qt::PlainText);
    EXPECT_EQ(busyNotice().panels.pnlUserName->text(), "<i>Carl</i>");
}

TEST_F(IncomingCall, AcceptedFlagClearsWhenCallerLeavesControlConnection) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    QTest::mouseClick(window().cmdCallYes, Qt::LeftButton);
    ASSERT_TRUE(caller.waitReceived("RRS;YES;"));
    ASSERT_TRUE(side.state.call.acceptedCall);
    caller.close();
    // Leaving the control connection withdraws the acceptance, although no data connection was
    // ever opened. Waiting for the flag makes sure the data port is tried only afterwards.
    ASSERT_TRUE(waitUntil([&] { return !side.state.call.acceptedCall; }));
    RawPeer data;
    // The result is not used, since the handshake may succeed before the program closes the
    // connection.
    data.connectTo(kDataPort);
    EXPECT_TRUE(data.waitEnded()) << "no data connection for a call that has gone";
    EXPECT_EQ(side.state.call.dataConnState, kDataNone);
}

// A connection to port 2000 that never brings a call request must not hold connection 1:
// it is closed after the deadline and the next real caller is answered, while a call
// request in time keeps its connection, and a second caller still hears busy.
TEST_F(IncomingCall, SilentConnectionIsClosedAndTheNextCallerIsAnswered) {
    using namespace std::chrono_literals;
    constexpr int kLimitMs = 600;
    side.control->setCallRequestDeadline(std::chrono::milliseconds(kLimitMs));
    side.state.settings.AutoAccept = true;

    // Silent, and one that only ever sends bytes that are no call request.
    RawPeer silent, chatter;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(silent.connectTo(kControlPort));
    ASSERT_TRUE(chatter.connectTo(kControlPort));
    chatter.send("RQ");
    ASSERT_TRUE(waitUntil([&] { return side.net.ipdControl.isConnected(2); }));
    settle(kLimitMs / 3);
    EXPECT_TRUE(silent.open()) << "closed before its time";
    ASSERT_TRUE(silent.waitEnded(5000));
    ASSERT_TRUE(chatter.waitEnded(5000));
    EXPECT_GE(clock.elapsed(), kLimitMs - 50);
    EXPECT_EQ(silent.received(), "") << "closed without an answer";
    EXPECT_FALSE(side.net.ipdControl.isConnected(1));
    EXPECT_TRUE(side.log.lines().empty()) << side.logText();
    EXPECT_FALSE(side.busy.loaded());

    // The real caller now gets connection 1 and the acceptance at once.
    call(caller);
    ASSERT_TRUE(caller.waitReceived("RRS;YES;", 2000));
    EXPECT_TRUE(side.state.call.acceptedCall);
    EXPECT_TRUE(side.logHas("Received Call from Ann, Boston 127.0.0.1, 9:05")) << side.logText();

    // A second real caller is still answered busy and logged as before.
    RawPeer second;
    call(second, "RQC;Carl;Rome;10:15;");
    ASSERT_TRUE(second.waitReceived("BSY"));
    EXPECT_TRUE(side.logHas("Sent busy to :Carl, Rome 127.0.0.1")) << side.logText();

    // The call outlives the deadline; the busy one, left open by its caller, does not.
    ASSERT_TRUE(second.waitEnded(5000));
    EXPECT_TRUE(caller.open());
    EXPECT_TRUE(side.net.ipdControl.isConnected(1));
    EXPECT_TRUE(side.state.call.acceptedCall);
    EXPECT_EQ(caller.received(), "RRS;YES;");
    EXPECT_EQ(second.received(), "BSY");
}

// The same at the real limit of ten seconds.
TEST_F(IncomingCall, SilentConnectionGoesAfterTenSeconds) {
    // No shorter limit is set in this test, so this first makes sure that the listener carries the
    // real one.
    ASSERT_EQ(side.net.ipdControl.claimDeadline(), kCallRequestDeadline);
    RawPeer silent;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(silent.connectTo(kControlPort));
    ASSERT_TRUE(silent.waitEnded(15000));
    // The lower bound leaves 100 ms for timer tolerance; the upper one leaves three seconds for a
    // slow machine.
    EXPECT_GE(clock.elapsed(), 9900);
    EXPECT_LE(clock.elapsed(), 13000);
    side.state.settings.AutoAccept = true;
    // An immediate acceptance shows that the silent connection has given up slot 1.
    call(caller);
    EXPECT_TRUE(caller.waitReceived("RRS;YES;", 2000));
}

// A busy answer and an old program's answer leave the request deadline running: a caller
// that follows the protocol closes at once, one that does not is closed at the deadline,
// while the call that rings keeps its connection.
TEST_F(IncomingCall, BusyAndOldVersionConnectionsAreClosedAtTheDeadline) {
    constexpr int kLimitMs = 800;
    side.control->setCallRequestDeadline(std::chrono::milliseconds(kLimitMs));
    QElapsedTimer clock;
    clock.start();
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (int i = 0; i < 20; ++i) {
        holders.push_back(std::make_unique<RawPeer>());
        call(*holders.back(), i % 2 ? "RQC;Old;Town;" : "RQC;Carl;Rome;10:15;");
        ASSERT_TRUE(holders.back()->waitReceived("BSY"));
    }
    int closed = 0;
    for (auto& h : holders) closed += h->waitEnded(5000) ? 1 : 0;
    EXPECT_EQ(closed, 20) << "busy connections left open by their callers";
    EXPECT_GE(clock.elapsed(), kLimitMs - 50);
    for (auto& h : holders) EXPECT_EQ(h->received(), "BSY");
    EXPECT_TRUE(caller.open()) << "the ringing call keeps its connection";
    EXPECT_TRUE(window().loaded());
    EXPECT_TRUE(side.net.ipdControl.isConnected(1));
    EXPECT_FALSE(side.net.ipdControl.isConnected(2));
}

// Requests after the first on one connection change nothing: no second ring, entry, busy
// signal or message.
TEST_F(IncomingCall, OnlyTheFirstRequestOnAConnectionCounts) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    RawPeer busyPeer("127.0.0.2"), oldPeer("127.0.0.3");  // each reported on its own
    call(busyPeer, "RQC;Carl;Rome;10:15;");
    ASSERT_TRUE(busyPeer.waitReceived("BSY"));
    call(oldPeer, "RQC;Old;Town;");
    ASSERT_TRUE(oldPeer.waitReceived("BSY"));
    const std::size_t entries = side.log.lines().size();
    const std::size_t rings = side.sound.played.size();
    for (int i = 0; i < 5; ++i) {
        for (RawPeer* p : {&caller, &busyPeer}) p->send("RQC;Mallory;Nowhere;9:0" + std::to_string(i) + ";");
        oldPeer.send("RQC;Mallory;Nowhere;");
        settle(50);  // each its own arrival
    }
    settle();
    EXPECT_EQ(caller.received(), "");
    EXPECT_EQ(busyPeer.received(), "BSY");
    EXPECT_EQ(oldPeer.received(), "BSY");
    EXPECT_EQ(window().panels.pnlUserName->text(), "Ann");
    EXPECT_EQ(side.log.lines().size(), entries) << side.logText();
    EXPECT_EQ(side.sound.played.size(), rings);
    EXPECT_EQ(side.messages.information.size(), 1u);
    EXPECT_EQ(side.chat.conversation(), "Call: Ann, Time in Boston is 9:05.\n");
    // A new connection is a new request again.
    RawPeer again;
    call(again, "RQC;Carl;Rome;10:15;");
    EXPECT_TRUE(again.waitReceived("BSY"));
}

// A crowd of busy requests from one address hears "BSY" every time, but rings, shows the
// notice and writes the log once a window, and the next entry counts what was held back.
TEST_F(IncomingCall, BusyReportsAreLimitedPerAddress) {
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    const std::string longName(1900, 'N');
    QElapsedTimer sinceReport;
    int answered = 0;
    constexpr int kRequests = 300;
    for (int i = 0; i < kRequests; ++i) {
        RawPeer p;
        call(p, i % 6 == 5 ? "RQC;" + longName + ";Town;" : "RQC;" + longName + ";Town;9:05;");
        if (p.waitReceived("BSY", 2000)) ++answered;
        if (i == 0) sinceReport.start();
        p.close();
    }
    EXPECT_EQ(answered, kRequests);
    const auto count = [&](const std::string& text) {
        int n = 0;
        for (const auto& l : side.log.lines()) n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("Sent busy to :"), 1) << "log of " << side.log.lines().size() << " entries";
    EXPECT_EQ(count("Parlix v1.0 User:"), 0);
    std::size_t logBytes = 0;
    for (const auto& l : side.log.lines()) logBytes += l.size();
    EXPECT_LT(logBytes, 2u * 2048) << "one received call and one busy entry";
    EXPECT_EQ(side.sound.played.size(), 2u) << "the call's ring and one busy ring";
    EXPECT_TRUE(side.messages.information.empty());

    // Another address has a window of its own.
    RawPeer other("127.0.0.2");
    call(other, "RQC;Carl;Rome;10:15;");
    ASSERT_TRUE(other.waitReceived("BSY"));
    EXPECT_EQ(count("Sent busy to :Carl, Rome 127.0.0.2"), 1) << side.logText();

    // Once the window has passed, the next report gives the count held back.
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 10200 - sinceReport.elapsed())));
    RawPeer late;
    call(late, "RQC;Old;Town;");
    ASSERT_TRUE(late.waitReceived("BSY"));
    EXPECT_TRUE(side.logHas("Parlix v1.0 User:Old, Town 127.0.0.1 (and " + std::to_string(kRequests - 1) +
                            " more not logged)"))
        << side.logText();
    EXPECT_EQ(side.messages.information.size(), 1u);
}

// A caller who gives up while the window still asks leaves a missed call: the window, the
// ring and the notice go at once, and no auto-decline follows. After an answer, the
// caller's leaving is no missed call.
TEST_F(IncomingCall, CallerLeavingBeforeAnAnswerIsAMissedCall) {
    side.state.settings.AutoDecTime = 10;
    QElapsedTimer clock;
    clock.start();
    call(caller);
    ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    caller.close();
    ASSERT_TRUE(waitUntil([&] { return !window().loaded(); }, 2000)) << "the window waits for nobody";
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(side.sound.stops, 1) << "the ring ends";
    EXPECT_TRUE(side.logHas("Missed call from Ann, Boston 127.0.0.1")) << side.logText();
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 11000 - clock.elapsed())));
    EXPECT_FALSE(side.logText().find("Auto-Declined") != std::string::npos) << side.logText();

    struct Answered {
        const char* name;
        bool autoAccept;
        std::function<void()> answer;
    };
    const std::vector<Answered> answered{
        {"YES", false, [this] { window().cmdCallYes->click(); }},
        {"NO", false, [this] { window().cmdCallNo->click(); }},
        {"auto-accepted", true, [] {}},
    };
    for (const Answered& a : answered) {
        SCOPED_TRACE(a.name);
        side.state.settings.AutoAccept = a.autoAccept;
        RawPeer peer;
        call(peer);
        ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
        a.answer();
        ASSERT_TRUE(peer.waitReceived("RRS;"));
        const bool stillShown = window().loaded();
        peer.close();
        ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));
        settle(100);
        EXPECT_EQ(window().loaded(), stillShown) << "an answered call's window is left to itself";
        EXPECT_EQ(side.sound.stops, 1);
        incoming().unloadCallWindow();
    }
    int missed = 0;
    for (const auto& l : side.log.lines()) missed += l.find("Missed call from") != std::string::npos ? 1 : 0;
    EXPECT_EQ(missed, 1) << side.logText();
}

// Every ring puts the keyboard on YES, wherever the last call left it; Enter answers and
// Escape declines, and a focused button takes Enter itself.
TEST_F(IncomingCall, EveryRingPutsTheKeyboardOnYes) {
    struct Case {
        const char* name;
        std::function<QWidget*()> wander;  // where the user moves the keyboard first; empty: stays
        Qt::Key key;
        const char* answer;
    };
    const std::function<QWidget*()> chk = [this] { return window().chkAutoAccept; };
    const std::function<QWidget*()> no = [this] { return window().cmdCallNo; };
    const std::vector<Case> cases{
        {"Space where the ring put it", nullptr, Qt::Key_Space, "RRS;YES;Bob;Paris;"},
        {"Escape on the check box", chk, Qt::Key_Escape, "RRS;NO;"},
        {"Space after the check box had it", nullptr, Qt::Key_Space, "RRS;YES;Bob;Paris;"},
        {"Enter on the check box", chk, Qt::Key_Return, "RRS;YES;Bob;Paris;"},
        {"Enter where the ring put it", nullptr, Qt::Key_Enter, "RRS;YES;Bob;Paris;"},
        {"Escape where the ring put it", nullptr, Qt::Key_Escape, "RRS;NO;"},
        {"Enter on NO", no, Qt::Key_Return, "RRS;NO;"},
    };
    side.state.settings.AutoAccept = false;
    // The last call left the keyboard on the check box.
    window().load(false);
    window().show();
    window().chkAutoAccept->setFocus();
    window().unload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        call(peer);
        ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
        EXPECT_EQ(window().focusWidget(), window().cmdCallYes);
        if (c.wander) c.wander()->setFocus();
        QTest::keyClick(window().focusWidget(), c.key);
        ASSERT_TRUE(peer.waitReceived(c.answer)) << peer.received();
        EXPECT_FALSE(window().loaded());
        EXPECT_FALSE(side.state.settings.AutoAccept) << "the check box was not ticked";
        peer.close();
        ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));
    }
}

// The window keeps to the screen's available area, at its right edge below the notices,
// whatever its size.
TEST_F(IncomingCall, WindowStaysInsideTheAvailableAreaBelowTheNotices) {
    const QRect area = window().screen()->availableGeometry();
    const int band = twips::toPixelsY(kNoticeBandTwips);
    struct Case {
        const char* name;
        QSize size;
        QPoint topLeft;
    };
    const QSize usual = window().size();
    const std::vector<Case> cases{
        {"usual size", usual, {area.right() + 1 - usual.width(), area.top() + band}},
        {"taller than the room below the notices", {usual.width(), area.height() - band / 2},
         {area.right() + 1 - usual.width(), area.top() + band / 2}},
        {"taller than the screen", {usual.width(), area.height() + 100}, {area.right() + 1 - usual.width(), area.top()}},
        {"wider than the screen", {area.width() + 100, usual.height()}, {area.left(), area.top() + band}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().setMinimumSize(c.size);
        window().resize(c.size);
        window().place();
        EXPECT_EQ(window().pos(), c.topLeft);
        window().setMinimumSize(0, 0);
    }
}

}  // namespace
