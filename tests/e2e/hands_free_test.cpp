// Hands-free between two real copies, each in a network namespace and on a private sound
// server of its own. Bob's room sends his speaker's sound back into his microphone 60 ms
// later at -6 dB; Ann talks (a speech file), Bob says nothing, and Ann's speaker is recorded
// to see how much of her own speech comes back. First Bob holds his talk button down in
// push to talk (his microphone open, nothing processed): the echo as it is. Then Bob turns
// hands-free on in the Options dialog and takes a second call.
#include "net_rig.h"
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace {

using plx::e2e::Copy;
using plx::e2e::CopySpec;
using plx::e2e::waitUntil;

const QString kAddressA = "10.79.0.1";
const QString kAddressB = "10.79.0.2";

double energy(const std::vector<std::int16_t>& samples) {
    double e = 1.0;  // a floor: a silent recording is far down, not minus infinity
    for (std::int16_t s : samples) e += static_cast<double>(s) * s;
    return e;
}

class HandsFree : public plx::e2e::NetRig {
protected:
    plx::test::PulseFixture pulseA, pulseB;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!plx::test::PulseFixture::available()) GTEST_SKIP() << "pulseaudio is not installed";
        if (!plx::e2e::have("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(pulseA.start()) << pulseA.why();
        ASSERT_TRUE(pulseB.start()) << pulseB.why();
        ASSERT_TRUE(pulseB.addEcho(60, -6)) << pulseB.why();
        makeNetwork(kAddressA, kAddressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        startServer({});
        if (HasFatalFailure()) return;
        a = launch("a", nsA, "Ann", kAddressA, false);
        b = launch("b", nsB, "Bob", kAddressB, true);
    }

    Copy launch(const QString& name, const QString& ns, const QString& user, const QString& address, bool autoAccept) {
        const CopySpec spec{.name = name, .ns = ns, .user = user, .location = "Here", .address = address,
                            .directory = kAddressA, .comment = "e2e", .autoAccept = autoAccept, .source = "none",
                            .sound = CopySpec::Sound::None};
        const plx::test::PulseFixture& pulse = name == "a" ? pulseA : pulseB;
        return plx::e2e::startCopy(root.path(), spec, [&pulse](const Copy&, QProcessEnvironment& env) {
            env.remove("ALSA_CONFIG_PATH");
            env.insert("HOME", QString::fromStdString(pulse.clientHome()));
            env.insert("PULSE_SERVER", QString::fromStdString(pulse.server()));
        });
    }

    void call(int n) {
        ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
        ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
        ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
        ASSERT_TRUE(a.logHas("Placed call to " + kAddressB, n)) << a.log().toStdString();
        ASSERT_TRUE(b.logHas("Received Call from Ann", n)) << b.log().toStdString();
    }

    void hangUp(int n) {
        ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
        ASSERT_TRUE(a.logHas("Disconnected from " + kAddressB, n, 5000)) << a.log().toStdString();
        ASSERT_TRUE(b.logHas("Disconnected from " + kAddressA, n, 5000)) << b.log().toStdString();
    }

    // Ann talks; returns how far down (dB) what came back to her speaker is against her
    // speech as Bob's speaker played it.
    double talk(const std::string& speech, const std::string& tag) {
        const std::string backAtA = (root.path() + "/back-" + QString::fromStdString(tag) + ".wav").toStdString();
        const std::string atB = (root.path() + "/at-b-" + QString::fromStdString(tag) + ".wav").toStdString();
        plx::test::ChildProcess recordA = pulseA.recordSpeaker(backAtA);
        plx::test::ChildProcess recordB = pulseB.recordSpeaker(atB);
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        QTest::qWait(300);
        plx::test::ChildProcess feeder = pulseA.feedMicrophone(speech);
        EXPECT_TRUE(waitUntil([&] { return feeder.wait(0) != -1; }, 15000));
        QTest::qWait(2500);  // the last blocks' way there and back
        EXPECT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        recordA.stop(SIGINT);
        recordB.stop(SIGINT);
        std::vector<std::int16_t> back, heard;
        int rate = 0;
        EXPECT_TRUE(plx::test::readWav(backAtA, back, rate));
        EXPECT_TRUE(plx::test::readWav(atB, heard, rate));
        EXPECT_GT(plx::test::loudPart(heard).size(), 8000u) << "Ann's speech did not reach Bob";
        return 10 * std::log10(energy(heard) / energy(back));
    }
};

}  // namespace

TEST_F(HandsFree, EchoIsFifteenDecibelsDownAndSilenceIsNotSent) {
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(b.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return serverOutput().contains("log-in of Bob at " + kAddressB.toUtf8()); }, 20000))
        << serverOutput().constData();
    const std::string speech = (root.path() + "/speech.wav").toStdString();
    ASSERT_TRUE(plx::e2e::run({"espeak-ng", "-s", "160", "-w", QString::fromStdString(speech),
                               "Hello Bob, this is Ann calling. Can you hear me well, or do I hear myself?"}));

    // Push to talk with Bob's button held: everything his microphone hears goes back.
    call(1);
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    EXPECT_TRUE(waitUntil([&] { return a.drive("describe frmMain/imgLEDSpeaker") == "on"; }, 5000))
        << "Bob's open microphone sends even his silence";
    const double unprocessed = talk(speech, "push-to-talk");
    ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
    hangUp(1);

    // Bob chooses hands-free; it takes effect with his next call.
    ASSERT_EQ(b.drive("trigger frmMain/Menu_ViewOptions"), "");
    ASSERT_TRUE(waitUntil([&] { return b.drive("visible frmOptions") == "1"; }, 5000));
    ASSERT_EQ(b.drive("click frmOptions/optHandsFree"), "");
    ASSERT_EQ(b.drive("click frmOptions/cmdClose"), "");
    ASSERT_TRUE(waitUntil([&] { return b.drive("visible frmOptions") != "1"; }, 5000));

    call(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "on"; }, 5000))
        << "the microphone lamp shows the open microphone";
    // Bob says nothing: nothing comes to Ann, so her speaker never opens.
    QTest::qWait(2500);
    EXPECT_EQ(a.drive("describe frmMain/imgLEDSpeaker"), "off") << "silence went on the wire";
    const double handsFree = talk(speech, "hands-free");
    hangUp(2);
    EXPECT_TRUE(waitUntil([&] { return b.drive("describe frmMain/imgLedMic") == "off"; }, 5000))
        << "the microphone closes at tear-down";

    // The plain echo comes back about 6 dB down (the room) plus what the codec loses.
    EXPECT_LT(unprocessed, 15) << "the echo rig sent nothing back";
    EXPECT_GE(handsFree - unprocessed, 15) << "push to talk " << unprocessed << " dB, hands-free " << handsFree << " dB";
    std::printf("echo return: push to talk %.1f dB, hands-free %.1f dB\n", unprocessed, handsFree);

    for (Copy* c : {&a, &b}) ::kill(static_cast<pid_t>(c->process->processId()), SIGTERM);
    for (Copy* c : {&a, &b}) ASSERT_TRUE(c->process->waitForFinished(10000)) << c->name.toStdString();
}
