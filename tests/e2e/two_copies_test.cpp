// Two real copies of parlix20, each in a network namespace of its own joined by a veth
// pair, log in to the project's directory server and call each other. The copies are
// driven through their test hook (PLX_UI_DRIVER) and watched through their windows, their
// logs and the wire.
#include "call_rig.h"
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using plx::e2e::Copy;
using plx::e2e::CopySpec;
using plx::e2e::waitUntil;

const QString kAddressA = "10.77.0.1";
const QString kAddressB = "10.77.0.2";

// A WAV file of a tenth of a second of silence, 8-bit mono at 8000 samples per second.
void writeWave(const QString& path) {
    const quint32 samples = 800;
    QByteArray w;
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { w.append(char(v & 0xff)); w.append(char(v >> 8)); };
    w += "RIFF"; u32(36 + samples); w += "WAVEfmt "; u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
    w += "data"; u32(samples); w += QByteArray(samples, char(0x80));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(w);
}

class TwoCopies : public plx::e2e::CallRig {
protected:
    void SetUp() override {
        CopySpec ann = this->ann(kAddressA, kAddressA), bob = this->bob(kAddressB, kAddressA);
        ann.welcome = "Hello from Ann's welcome";
        bob.welcome = "Hello from Bob's welcome";
        // Bob has no sound files (a missing one plays nothing), so all he plays is what he hears.
        QDir().mkpath(root.path() + "/a/work");
        writeWave(root.path() + "/a/work/ringin.wav");
        writeWave(root.path() + "/a/work/discon.wav");
        startPair(ann, bob, QStringList{"--notice", "Welcome to the test directory"}, sound());
    }

    // The copies' sound cards; by default the rig's file device, which is not paced by a clock.
    virtual plx::e2e::CopyEnvironment sound() { return {}; }

    // Waits until the copy's log window holds `count` lines containing `text`.
    static bool logHas(const Copy& c, const QString& text, int count = 1, int ms = 15000) {
        return c.logHas(text, count, ms);
    }
};

}  // namespace

TEST_F(TwoCopies, LogInCallChatBusyAndHangUp) {
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(b.process->waitForStarted(5000));

    // Both log in at the second stage of start-up, each from its own address.
    ASSERT_TRUE(waitUntil([&] {
        return serverOutput().contains("log-in of Ann at " + kAddressA.toUtf8()) &&
               serverOutput().contains("log-in of Bob at " + kAddressB.toUtf8());
    }, 20000)) << serverOutput().constData();

    // A sees B in its user list.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmConnect") == "1"; }, 5000));
    ASSERT_EQ(a.drive("click frmConnect/cmdRefresh"), "");
    ASSERT_TRUE(waitUntil([&] { return a.drive("text frmConnect/ListView1").contains("Bob|Paris|e2e"); }, 5000))
        << a.drive("text frmConnect/ListView1").toStdString();
    EXPECT_TRUE(a.drive("text frmConnect/ListView1").contains("Ann|Boston|e2e"));

    // A calls B by address; B accepts by itself.
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(logHas(a, "Placed call to " + kAddressB)) << a.log().toStdString();
    ASSERT_TRUE(logHas(b, "Received Call from Ann, Boston " + kAddressA + ", ")) << b.log().toStdString();
    EXPECT_TRUE(a.log().contains("Call Accepted from ,  " + kAddressB + ", "));
    EXPECT_LT(a.log().indexOf("Call Accepted from "), a.log().indexOf("Placed call to "));
    EXPECT_TRUE(waitUntil([&] { return a.drive("visible frmConnect") == "0"; }, 5000)) << "Connect hides once up";

    // Video reaches both sides: the first frame drawn hides the logo.
    for (const Copy* c : {&a, &b})
        EXPECT_TRUE(waitUntil([&] { return c->drive("visible frmMain/imgParlixLogo") == "0"; }, 10000))
            << c->name.toStdString();

    // Welcome messages both ways, then typed lines both ways.
    EXPECT_TRUE(waitUntil([&] { return a.chat().contains("(you): Hello from Bob's welcome"); }, 5000))
        << a.chat().toStdString();
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): Hello from Ann's welcome"); }, 5000))
        << b.chat().toStdString();
    EXPECT_TRUE(b.chat().contains("Call: Ann, Time in Boston is ")) << b.chat().toStdString();
    // The auto-accept answer is the short one: it names nobody, so A prints no "Call:" line.
    EXPECT_FALSE(a.chat().contains("Call:")) << a.chat().toStdString();
    for (const auto& [from, to, line] : {std::tuple{&a, &b, QString("hi Bob, Ann here")},
                                         std::tuple{&b, &a, QString("hi Ann, Bob here")}}) {
        ASSERT_EQ(from->drive("settext frmChat/txtInput " + line), "");
        ASSERT_EQ(from->drive("key frmChat/txtInput Return"), "");
        EXPECT_TRUE(waitUntil([&] { return to->chat().contains("(you): " + line); }, 5000)) << to->chat().toStdString();
        EXPECT_TRUE(from->chat().contains("(me): " + line));
    }

    // Ann latches her talk button with a right click: Bob hears her, until she lets go.
    EXPECT_FALSE(b.heardSpeech());
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    EXPECT_TRUE(waitUntil([&] { return b.heardSpeech(); }, 15000)) << "no speech reached Bob";
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");

    // A third caller, beside Ann, gets the busy signal from B.
    {
        ASSERT_TRUE(inside.enter(nsA));
        QTcpSocket eve;
        eve.connectToHost(kAddressB, 2000);
        ASSERT_TRUE(eve.waitForConnected(5000));
        eve.write("RQC;Eve;Nowhere;9:05;");
        QByteArray answer;
        ASSERT_TRUE(waitUntil([&] { answer += eve.readAll(); return !answer.isEmpty(); }, 5000));
        EXPECT_EQ(answer, "BSY");
        inside.leave();
    }
    EXPECT_TRUE(logHas(b, "Sent busy to :Eve, Nowhere " + kAddressA, 1, 5000));

    // A hangs up; both sides clean up.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
    EXPECT_TRUE(logHas(a, "Disconnected from " + kAddressB, 1, 5000)) << a.log().toStdString();
    EXPECT_TRUE(logHas(b, "Disconnected from " + kAddressA, 1, 5000)) << b.log().toStdString();
    for (const Copy* c : {&a, &b}) EXPECT_EQ(c->drive("visible frmMain/imgParlixLogo"), "1") << c->name.toStdString();

    // A calls B by e-mail address through the directory; this time B hangs up.
    ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID bob@example.org"), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(logHas(a, "Placed call to " + kAddressB, 2)) << a.log().toStdString();
    ASSERT_TRUE(logHas(b, "Received Call from Ann, Boston " + kAddressA, 2)) << b.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return b.drive("trigger frmMain/Menu_FileHangup") == ""; }, 5000));
    EXPECT_TRUE(logHas(a, "Disconnected from " + kAddressB, 2, 5000)) << a.log().toStdString();
    EXPECT_TRUE(logHas(b, "Disconnected from " + kAddressA, 2, 5000)) << b.log().toStdString();

    // Orderly exit; both logs hold the calls in order.
    ASSERT_TRUE(stopCopies());
    const auto inOrder = [](const QStringList& lines, const QStringList& expected) {
        qsizetype at = 0;
        for (const QString& e : expected) {
            while (at < lines.size() && !lines[at].startsWith(e)) ++at;
            if (at == lines.size()) return ::testing::AssertionFailure() << "missing in order: " << e.toStdString();
            ++at;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(inOrder(a.logFile(), {"Parlix Power Up", "Call Accepted from ,  " + kAddressB,
                                      "Placed call to " + kAddressB, "Disconnected from " + kAddressB,
                                      "Call Accepted from ,  " + kAddressB, "Placed call to " + kAddressB,
                                      "Disconnected from " + kAddressB, "Parlix Power Down"}))
        << a.logFile().join('\n').toStdString();
    EXPECT_TRUE(inOrder(b.logFile(), {"Parlix Power Up", "Received Call from Ann, Boston " + kAddressA,
                                      "Sent busy to :Eve, Nowhere " + kAddressA, "Disconnected from " + kAddressA,
                                      "Received Call from Ann, Boston " + kAddressA, "Disconnected from " + kAddressA,
                                      "Parlix Power Down"}))
        << b.logFile().join('\n').toStdString();
    // Both saved their settings, the directory still set.
    for (const Copy* c : {&a, &b}) {
        QFile ini(c->dir + "/config/parlix/plx.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("DirAddress=" + kAddressA.toUtf8())) << c->name.toStdString();
    }
    // The server saw both users go.
    EXPECT_TRUE(waitUntil([&] { return serverOutput().count("ended: closed") >= 2; }, 5000)) << serverOutput().constData();
}

namespace {

// Each copy on a private sound server of its own, paced by the clock as a desktop's is.
class TwoCopiesPaced : public TwoCopies {
protected:
    void SetUp() override {
        startSoundServers();
        if (IsSkipped() || HasFatalFailure()) return;
        TwoCopies::SetUp();
    }
    plx::e2e::CopyEnvironment sound() override { return onSoundServers(); }
};

}  // namespace

TEST_F(TwoCopiesPaced, CalleeHearsTheCallersToneInRealTime) {
    ASSERT_TRUE(loggedIn("Bob", kAddressB));
    ASSERT_TRUE(placeCall(kAddressB));
    ASSERT_TRUE(logHas(b, "Received Call from Ann")) << b.log().toStdString();

    // Ann talks a 4-second 440 Hz tone into her microphone; Bob's speaker is recorded.
    constexpr double kToneHz = 440, kToneSeconds = 4;
    const std::string tone = (root.path() + "/tone.wav").toStdString();
    const std::string heard = (root.path() + "/heard.wav").toStdString();
    ASSERT_TRUE(plx::test::writeWav(tone, plx::test::makeTone(8000, kToneSeconds, kToneHz, 12000), 8000));
    plx::test::ChildProcess recorder = pulseB->recordSpeaker(heard);
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    QTest::qWait(500);
    const auto fedAt = std::chrono::steady_clock::now();
    plx::test::ChildProcess feeder = pulseA->feedMicrophone(tone);
    // The feed itself is paced: it takes the tone's length, not a moment.
    int fed = -1;
    ASSERT_TRUE(waitUntil([&] { return (fed = feeder.wait(0)) != -1; }, 15000));
    EXPECT_EQ(fed, 0);
    const double feedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fedAt).count();
    EXPECT_GT(feedSeconds, kToneSeconds - 0.3);
    QTest::qWait(2500);  // the last block's way through the call
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    recorder.stop(SIGINT);

    std::vector<std::int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(plx::test::readWav(heard, samples, rate));
    ASSERT_EQ(rate, 8000);
    const std::vector<std::int16_t> loud = plx::test::loudPart(samples);
    const double loudSeconds = static_cast<double>(loud.size()) / rate;
    // Played at the pace it was spoken: about as long as the tone, not a burst; rounded up to
    // whole 200 ms blocks, with room for an underrun's silence on a loaded machine.
    const auto gaps = plx::test::findGaps(loud, rate, 0.01);
    EXPECT_GT(loudSeconds, kToneSeconds - 0.5) << "heard " << loudSeconds << " s";
    EXPECT_LT(loudSeconds, kToneSeconds + 1.0) << "heard " << loudSeconds << " s, gaps " << gaps.size();
    EXPECT_NEAR(plx::test::estimateFrequency(loud, rate), kToneHz, 15);
}
