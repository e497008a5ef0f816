// Hands-free between two real copies. Bob's room sends his speaker's sound back into his
// microphone 60 ms later at -6 dB; Ann talks, Bob says nothing, and Ann's speaker shows how
// much of her own speech comes back. First Bob holds his talk button down in push to talk
// (his microphone open, nothing processed): the echo as it is. Then Bob turns hands-free on
// in the Options dialog and takes a second call.
#include "hands_free_rig.h"

namespace {

using plx::e2e::dB;
using plx::e2e::energy;
using plx::e2e::waitUntil;

class HandsFree : public plx::e2e::HandsFreeRig {
protected:
    void SetUp() override { start(60, -6, "10.79.0.1", "10.79.0.2"); }

    // How far down (dB) what came back to Ann is against her speech at Bob's speaker.
    double echoReturn(const std::string& speech, const std::string& tag) {
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        const Heard h = talk(speech, "", tag);
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        EXPECT_GT(plx::test::loudPart(h.atB).size(), 8000u) << "Ann's speech did not reach Bob";
        return dB(energy(h.atB) / energy(h.atA));
    }
};

}  // namespace

TEST_F(HandsFree, EchoIsFifteenDecibelsDownAndSilenceIsNotSent) {
    const std::string words =
        speech("ann", "en", "Hello Bob, this is Ann calling. Can you hear me well, or do I hear myself?");

    // Push to talk with Bob's button held: everything his microphone hears goes back.
    call(1);
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    EXPECT_TRUE(waitUntil([&] { return a.drive("describe frmMain/imgLEDSpeaker") == "on"; }, 5000))
        << "Bob's open microphone sends even his silence";
    const double unprocessed = echoReturn(words, "push-to-talk");
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    hangUp(1);

    // Bob chooses hands-free; it takes effect with his next call.
    option(b, "optHandsFree");
    call(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "on"; }, 5000))
        << "the microphone lamp shows the open microphone";
    // Bob says nothing: nothing comes to Ann, so her speaker never opens.
    QTest::qWait(2500);
    EXPECT_EQ(a.drive("describe frmMain/imgLEDSpeaker"), "off") << "silence went on the wire";
    const double handsFree = echoReturn(words, "hands-free");
    hangUp(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "off"; }, 5000))
        << "the microphone closes at tear-down";

    // The plain echo comes back about 6 dB down (the room) plus what the codec loses.
    EXPECT_LT(unprocessed, 15) << "the echo rig sent nothing back";
    EXPECT_GE(handsFree - unprocessed, 15) << "push to talk " << unprocessed << " dB, hands-free " << handsFree << " dB";
    std::printf("echo return: push to talk %.1f dB, hands-free %.1f dB\n", unprocessed, handsFree);
    stopCopies();
}
