// A call up on the answering side: admitting the data connection, data both ways,
// chat, and every way the call can end. Real TCP in an own network namespace.
#include "answering_fixture.h"

#include "chat/chat_send.h"
#include "wire/wire_format.h"

#include <QLineEdit>
#include <QTcpServer>

#include <algorithm>
#include <vector>

using namespace plx;
using namespace plx::test;

namespace {

class CallData : public ::testing::Test {
protected:
    AnsweringSide side;
    RawPeer control;
    RawPeer data;

    // Auto-accepted call with its data connection open.
    void callUp(RawPeer& ctl, RawPeer& dat) { ASSERT_TRUE(answerCall(side, ctl, dat)); }
    // The request that would take ipdPlx connection `number` is cut off at once.
    bool refused(RawPeer& peer, int number = 1) {
        peer.connectTo(kDataPort);
        return peer.waitEnded() && !side.net.ipdPlx.isConnected(number);
    }
    int tickChat() { return sendChatStep(side.state.chat, side.control->dataSender()) ? 1 : 0; }
};

TEST_F(CallData, DataConnectionRefusedBeforeAcceptanceAndFromOtherAddresses) {
    EXPECT_TRUE(refused(data)) << "no call accepted yet";
    EXPECT_EQ(side.state.call.dataConnState, kDataNone);

    side.state.settings.AutoAccept = false;
    ASSERT_TRUE(control.connectTo(kControlPort));
    control.send("RQC;Ann;Boston;9:05;");
    // With automatic acceptance off, the loaded window marks the ringing state: the request has
    // been read but not answered.
    ASSERT_TRUE(waitUntil([&] { return side.control->incoming().callInWindow().loaded(); }));
    RawPeer early;
    EXPECT_TRUE(refused(early)) << "ringing is not accepted";

    side.control->incoming().yes();
    ASSERT_TRUE(control.waitReceived("RRS;YES;Bob;Paris;"));
    // A second loopback address makes this peer differ from the accepted caller, which connected
    // from 127.0.0.1.
    RawPeer stranger("127.0.0.2");
    EXPECT_TRUE(refused(stranger)) << "only the accepted caller's address";
    EXPECT_EQ(side.state.call.dataConnState, kDataNone);
    EXPECT_FALSE(side.indicators.connected);

    RawPeer caller;
    ASSERT_TRUE(caller.connectTo(kDataPort));
    ASSERT_TRUE(waitUntil([&] { return side.state.call.dataConnState == kDataOpen; }));
    RawPeer second;
    EXPECT_TRUE(refused(second, 2)) << "one data connection per call";
    EXPECT_TRUE(caller.open());
}

TEST_F(CallData, CallUpSteps) {
    // These start values differ from the ones a new call must set, so the checks below can't pass
    // on leftovers: 7 and 3 must both become 1.
    side.state.media.video.fullFrameRequest = false;
    side.state.media.audio.writePos = 7;
    side.state.media.audio.readPos = 3;
    callUp(control, data);
    EXPECT_TRUE(side.state.media.video.fullFrameRequest);
    EXPECT_EQ(side.state.media.audio.writePos, 1);
    EXPECT_EQ(side.state.media.audio.readPos, 1);
    EXPECT_TRUE(side.indicators.connected);
    EXPECT_EQ(side.connectDialogHides, 1);
    EXPECT_TRUE(side.state.chat.empty()) << "no welcome without SendWelcome";
}

TEST_F(CallData, ChatBothWaysOverTheDataConnection) {
    callUp(control, data);
    data.send("TXT00002hi<E>");
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): hi") != std::string::npos; }));
    EXPECT_EQ(side.chat.conversation(), "Call: Ann, Time in Boston is 9:05.\n(you): hi\n");
    // Received bytes are counted without the end marker: 3 for "TXT", 5 digits and 2 of text make
    // 10.
    EXPECT_EQ(side.state.media.counters.bytesReceived, 10);

    QTest::keyClicks(side.chat.txtInput(), "hi");
    QTest::keyClick(side.chat.txtInput(), Qt::Key_Return);
    // The input is empty by now, so this second Return queues an empty line, which travels as
    // "TXT00000<E>".
    QTest::keyClick(side.chat.txtInput(), Qt::Key_Return);
    EXPECT_EQ(tickChat(), 1);
    ASSERT_TRUE(data.waitReceived("TXT00002hi<E>"));
    EXPECT_EQ(data.received(), "TXT00002hi<E>") << "one line per tick";
    EXPECT_EQ(tickChat(), 1);
    ASSERT_TRUE(data.waitReceived("TXT00000<E>"));
    EXPECT_EQ(data.received(), "TXT00002hi<E>TXT00000<E>");
    // Sent bytes do include the end marker, unlike received ones: 3 + 5 + 2 + 3 = 13 for "hi" and
    // 3 + 5 + 0 + 3 = 11 for the empty line.
    EXPECT_EQ(side.state.media.counters.bytesSent, 13 + 11);
    EXPECT_EQ(control.received(), "RRS;YES;") << "data never goes on the control connection";
}

TEST_F(CallData, WelcomeMessageIsFirstLineSent) {
    side.state.settings.SendWelcome = true;
    side.state.settings.WelcomeMsg = "Hello there";
    // The welcome setting must be in place before this, as the line is queued while the call comes
    // up. That puts it ahead of whatever is typed afterwards.
    callUp(control, data);
    QTest::keyClicks(side.chat.txtInput(), "typed");
    QTest::keyClick(side.chat.txtInput(), Qt::Key_Return);
    EXPECT_EQ(tickChat(), 1);
    EXPECT_EQ(tickChat(), 1);
    ASSERT_TRUE(data.waitReceived("TXT00005typed<E>"));
    EXPECT_EQ(data.received(), "TXT00011Hello there<E>TXT00005typed<E>");
    EXPECT_EQ(side.chat.conversation().find("Hello there"), std::string::npos) << "not in the own conversation";
}

TEST_F(CallData, LongAndAwkwardMessagesArriveWhole) {
    callUp(control, data);
    std::vector<std::string> lines;
    side.control->dataLink().setChatSink([&](std::string_view m, std::int32_t len) { lines.emplace_back(m.substr(0, len)); });
    std::vector<std::string> audio;
    side.control->dataLink().setAudioSink(
        [&](const std::uint8_t* d, std::int32_t n) { audio.emplace_back(reinterpret_cast<const char*>(d), n); });

    const std::string longText(40000, 'L');                 // more than one piece
    const std::string withMarker = "a<E>b<E>";              // the marker inside a payload
    std::string gsm(1 + 33 * 5, '\0');
    for (std::size_t i = 0; i < gsm.size(); ++i) gsm[i] = static_cast<char>(i * 37);
    std::string stream = wire::dataMessage(wire::kChat, longText) + "stray tail<E>" + wire::dataMessage(wire::kChat, withMarker) +
                         wire::dataMessage(wire::kAudio, gsm) + wire::dataMessage(wire::kChat, "");
    // Sent in odd slices so that markers and headers straddle the reads.
    for (std::size_t at = 0; at < stream.size(); at += 997) {
        data.send(stream.substr(at, 997));
        QTest::qWait(1);
    }
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 3; }));
    EXPECT_EQ(lines[0], "TXT40000" + longText);
    EXPECT_EQ(lines[1], "TXT00008" + withMarker);
    EXPECT_EQ(lines[2], "TXT00000");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0], gsm);
}

// Codes only two Parlix copies speak reach their sink only once the call agreed the
// capability; before that, and with a broken length, they are dropped, never classified.
TEST_F(CallData, ExtensionCodesReachTheirSinkOnlyWhenAgreed) {
    callUp(control, data);
    std::vector<std::string> wide, chat;
    auto& link = side.control->dataLink();
    link.setExtensionSink(PLX_CODE_WIDEBAND, PLX_CAP_WIDEBAND, [&](std::string_view p) { wide.emplace_back(p); });
    link.setChatSink([&](std::string_view m, std::int32_t len) { chat.emplace_back(m.substr(0, len)); });
    const std::string frame = "ab<E>xyz";  // the marker inside the payload too
    data.send("OPU00008" + frame + "<E>");
    data.send("TXT00005first<E>");
    ASSERT_TRUE(waitUntil([&] { return chat.size() == 1; }));
    EXPECT_TRUE(wide.empty()) << "not agreed yet";

    link.extensionState().phase = UpgradePhase::Agreed;
    link.extensionState().agreed = PLX_CAP_WIDEBAND;
    data.send("OPU00008" + frame + "<E>");
    data.send("OPU0000Xbroken<E>");
    data.send("TXT00006second<E>");
    ASSERT_TRUE(waitUntil([&] { return chat.size() == 2; }));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0], frame);
    EXPECT_TRUE(link.agreed(PLX_CAP_WIDEBAND));
    EXPECT_FALSE(link.agreed(PLX_CAP_PRIVATE));
}

#ifdef PLX_ENGINE_LIBRARY
TEST_F(CallData, VideoFrameCountsAndHidesLogo) {
    ASSERT_TRUE(side.engine.loadFile(PLX_ENGINE_LIBRARY));
    callUp(control, data);
    std::string frame(57600, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i % 251);
    data.send(wire::dataMessage(wire::kVideoRaw, frame));
    ASSERT_TRUE(waitUntil([&] { return side.state.media.counters.framesReceived == 1; }));
    EXPECT_FALSE(side.indicators.logoVisible);
    EXPECT_EQ(side.control->dataLink().lastKind(), 1);
    EXPECT_EQ(side.state.media.counters.bytesReceived, 57608);
}
#endif

// Checks the state that follows one finished call, whoever ended it. `peer` is the address
// expected in the log. The readout reset is compared with exactly 1, so this fits a fixture that
// has ended a single call, while the indicator resets may have happened more often.
void expectCleanedUp(const AnsweringSide& side, const std::string& peer) {
    EXPECT_TRUE(side.logHas("Disconnected from " + peer)) << side.logText();
    EXPECT_EQ(side.sound.played.back(), "discon.wav");
    EXPECT_FALSE(side.indicators.connected);
    EXPECT_TRUE(side.indicators.logoVisible);
    EXPECT_GE(side.indicators.durationResets, 1);
    EXPECT_GE(side.indicators.pictureClears, 1);
    EXPECT_EQ(side.rateReadoutResets, 1);
    EXPECT_EQ(side.state.call.dataConnState, kDataNone);
    EXPECT_FALSE(side.state.call.acceptedCall);
    const auto& c = side.state.media.counters;
    EXPECT_EQ(c.bytesSent, 0);
    EXPECT_EQ(c.bytesReceived, 0);
    EXPECT_EQ(c.framesSent, 0);
    EXPECT_EQ(c.framesReceived, 0);
    EXPECT_TRUE(side.state.chat.empty());
    EXPECT_EQ(side.state.chat.writeIndex, 1);
    EXPECT_EQ(side.state.media.audio.writePos, 1);
    EXPECT_EQ(side.state.media.audio.readPos, 1);
}

enum class Ending { OurHangUp, CallerClosesBoth, CallerClosesDataOnly };

// Combines the call fixture with a parameter, so the test body runs once per ending with a fresh
// program and fresh peers.
class CallEnding : public CallData, public ::testing::WithParamInterface<Ending> {};

TEST_P(CallEnding, CleansUpAndNextCallIsAnsweredNormally) {
    callUp(control, data);
    // Leave some state behind that the clean-up must clear.
    data.send("TXT00002hi<E>");
    // Without this wait the call could end before the text is read, and the zero byte count
    // afterwards would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return side.state.media.counters.bytesReceived > 0; }));
    side.state.media.counters.framesSent = 5;
    side.state.media.audio.writePos = 4;
    side.chat.queueLine("unsent");

    switch (GetParam()) {
    case Ending::OurHangUp:
        side.control->teardown().hangUp();
        break;
    case Ending::CallerClosesBoth:
        data.close();
        control.close();
        break;
    case Ending::CallerClosesDataOnly:
        data.close();
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return side.state.call.dataConnState == kDataNone; }));
    // Closing the data connection alone must also bring down the control connection. Slot 1 has to
    // be free again before the next caller dials, or that caller would not get it.
    ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }))
        << "the call's control connection is closed in every case";
    expectCleanedUp(side, "127.0.0.1");
    // When the caller closed both sockets itself, their closed state says nothing about the
    // program, so that case is left out.
    if (GetParam() != Ending::CallerClosesBoth) {
        EXPECT_TRUE(data.waitClosed());
        EXPECT_TRUE(control.waitClosed()) << "the caller sees its control connection close";
    }
    // Repeating the hang-up must not run the clean-up again; the count of one "discon.wav" below
    // shows that it did not.
    side.control->teardown().hangUp();  // nothing left to hang up
    EXPECT_EQ(std::count(side.sound.played.begin(), side.sound.played.end(), "discon.wav"), 1);

    RawPeer nextControl, nextData;
    callUp(nextControl, nextData);
    EXPECT_EQ(nextControl.received(), "RRS;YES;") << "not busy";
    EXPECT_TRUE(side.indicators.connected);
    nextData.send("TXT00003new<E>");
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): new") != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(Endings, CallEnding,
                         ::testing::Values(Ending::OurHangUp, Ending::CallerClosesBoth, Ending::CallerClosesDataOnly));

TEST_F(CallData, HangUpWithoutCallDoesNothing) {
    side.control->teardown().hangUp();
    // Gives delayed effects time to appear before their absence is checked.
    settle(100);
    EXPECT_TRUE(side.log.lines().empty());
    EXPECT_TRUE(side.sound.played.empty());
    EXPECT_EQ(side.rateReadoutResets, 0);
}

TEST_F(CallData, SenderWithoutCallTakesNothing) {
    // The sender returns the number of bytes it took. Zero tells the chat step to keep its line,
    // as the last checks here show.
    EXPECT_EQ(side.control->dataSender().send("TXT00002hi<E>"), 0);
    EXPECT_EQ(side.state.media.counters.bytesSent, 0);
    EXPECT_EQ(tickChat(), 1) << "empty queue";
    side.chat.queueLine("waiting");
    EXPECT_EQ(tickChat(), 0) << "no call: the line stays queued";
    EXPECT_FALSE(side.state.chat.empty());
}

TEST_F(CallData, CallerSideSendsOnClientAndCleansUpWhenItCloses) {
    // This side placed the call: its data client is connected to a plain listener.
    FarListener answerer;
    auto& client = side.net.ippClient;
    ASSERT_TRUE(answerer.connect(client, 2501));

    EXPECT_EQ(side.control->dataSender().send("TXT00002hi<E>"), 13);
    EXPECT_EQ(side.state.media.counters.bytesSent, 13);
    ASSERT_TRUE(waitUntil([&] { return answerer.got == "TXT00002hi<E>"; }));
    answerer.send("TXT00003you<E>");
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): you") != std::string::npos; }));

    answerer.socket->close();
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return side.logHas("Disconnected from 127.0.0.3"); })) << side.logText();
    EXPECT_EQ(side.state.media.counters.bytesSent, 0);
}

TEST_F(CallData, SenderPrefersTheAnsweredCall) {
    FarListener far;
    ASSERT_TRUE(far.connect(side.net.ippClient, 2501));
    callUp(control, data);
    // Two connections could carry this message, the answered call and the outgoing client. The 12
    // bytes, 3 + 5 + 1 + 3, must go to the answered call only.
    EXPECT_EQ(side.control->dataSender().send("TXT00001a<E>"), 12);
    ASSERT_TRUE(data.waitReceived("TXT00001a<E>"));
    settle(100);
    EXPECT_TRUE(far.got.isEmpty()) << "ipdPlx connection 1 goes first";
}

TEST_F(CallData, HangUpAsCallerClosesBothClients) {
    FarListener farData, farControl;
    ASSERT_TRUE(farControl.connect(side.net.ippControl, 2500));
    ASSERT_TRUE(farData.connect(side.net.ippClient, 2501));
    side.control->teardown().hangUp();
    // The program's own ends are checked without a wait, since hangUp closes them before it
    // returns. The far ends learn of it through events and need one.
    EXPECT_FALSE(side.net.ippClient.isConnected());
    EXPECT_FALSE(side.net.ippControl.isConnected());
    EXPECT_TRUE(farData.closedByPeer());
    EXPECT_TRUE(farControl.closedByPeer());
    expectCleanedUp(side, "127.0.0.3");
}

}  // namespace
