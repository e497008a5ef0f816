// Hands-free between two real copies, on the GSM path and on the wideband one. Bob's room
// sends his speaker's sound back into his microphone 60 ms later at -6 dB; Ann talks, Bob
// says nothing, and Ann's speaker shows how much of her own speech comes back. First Bob
// holds his talk button down in push to talk (his microphone open, nothing processed): the
// echo as it is. Then Bob turns hands-free on in the Options dialog and takes a second
// call; at its end he talks, and Ann's speech delay readout (wideband sound only) shows
// which path his open microphone took.
#include "hands_free_rig.h"

namespace {

using plx::e2e::dB;
using plx::e2e::energy;
using plx::e2e::waitUntil;

struct Path {
    const char* name;
    bool wideband;  // both copies offer it, so the calls agree it
    const char* addressA;
    const char* addressB;
};

class HandsFree : public plx::e2e::HandsFreeRig, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override { start(60, -6, GetParam().addressA, GetParam().addressB, GetParam().wideband); }

    // How far down (dB) what came back to Ann is against her speech at Bob's speaker.
    double echoReturn(const std::string& speech, const std::string& tag) {
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        const Heard h = talk(speech, "", tag);
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        EXPECT_GT(plx::test::loudPart(h.atB).size(), 8000u) << "Ann's speech did not reach Bob";
        return dB(energy(h.atB) / energy(h.atA));
    }

    // A new call; one that agrees wideband has its handshake settle before anyone talks.
    void callAndSettle(int n) {
        call(n);
        if (GetParam().wideband) QTest::qWait(2000);
    }
};

}  // namespace

TEST_P(HandsFree, EchoIsFifteenDecibelsDownAndSilenceIsNotSent) {
    const std::string words =
        speech("ann", "en", "Hello Bob, this is Ann calling. Can you hear me well, or do I hear myself?");
    const std::string bobWords = speech("bob", "en+m3", "Yes Ann, I hear you well, and only you.");

    // Push to talk with Bob's button held: everything his microphone hears goes back.
    callAndSettle(1);
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    EXPECT_TRUE(waitUntil([&] { return a.drive("describe frmMain/imgLEDSpeaker") == "on"; }, 5000))
        << "Bob's open microphone sends even his silence";
    const double unprocessed = echoReturn(words, "push-to-talk");
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    hangUp(1);

    // Bob chooses hands-free; it takes effect with his next call.
    option(b, "optHandsFree");
    callAndSettle(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "on"; }, 5000))
        << "the microphone lamp shows the open microphone";
    // Bob says nothing: nothing comes to Ann, so her speaker never opens.
    QTest::qWait(2500);
    EXPECT_EQ(a.drive("describe frmMain/imgLEDSpeaker"), "off") << "silence went on the wire";
    const double handsFree = echoReturn(words, "hands-free");

    // Bob talks: Ann hears him, and her readout shows wideband sound waiting only when
    // the call speaks it.
    plx::test::ChildProcess feed = pulseB.feedMicrophone(bobWords);
    int delay = 0;
    const bool widebandHeard =
        waitUntil([&] { return (delay = a.drive("text frmRates/pnlDelay").toInt()) > 0 || feed.wait(0) != -1; }, 15000) &&
        delay > 0;
    EXPECT_TRUE(waitUntil([&] { return a.drive("describe frmMain/imgLEDSpeaker") == "on"; }, 5000))
        << "Bob's speech did not reach Ann";
    EXPECT_TRUE(waitUntil([&] { return feed.wait(0) != -1; }, 15000));
    EXPECT_EQ(widebandHeard, GetParam().wideband) << "speech delay " << delay << " ms";

    hangUp(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "off"; }, 5000))
        << "the microphone closes at tear-down";

    // The plain echo comes back about 6 dB down (the room) plus what the codec loses.
    EXPECT_LT(unprocessed, 15) << "the echo rig sent nothing back";
    EXPECT_GE(handsFree - unprocessed, 15) << "push to talk " << unprocessed << " dB, hands-free " << handsFree << " dB";
    std::printf("%s echo return: push to talk %.1f dB, hands-free %.1f dB\n", GetParam().name, unprocessed, handsFree);
    stopCopies();
}

INSTANTIATE_TEST_SUITE_P(Paths, HandsFree,
                         ::testing::Values(Path{"gsm", false, "10.79.0.1", "10.79.0.2"},
                                           Path{"wideband", true, "10.79.1.1", "10.79.1.2"}),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });
