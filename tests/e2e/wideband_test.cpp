// Wideband speech between two real copies, each in a network namespace of its own and on
// a private sound server of its own: tones above what 8000 samples/s can carry go both
// ways. And a copy whose library has wideband, calling a plain peer (a script of the
// test's own), sends it the GSM blocks it always sent, byte for byte.
#include "call_rig.h"
#include "core/audio_binding.h"
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"
#include "wire/wire_format.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

using plx::e2e::Copy;
using plx::e2e::CopySpec;
using plx::e2e::waitUntil;

const QString kAddressA = "10.78.0.1";
const QString kAddressB = "10.78.0.2";

// The whole data messages (without terminator) in a stream of bytes, in order.
std::vector<std::string> messagesIn(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (bytes.size() - at >= plx::wire::kHeaderLength) {
        const std::size_t length = std::stoul(bytes.substr(at + 3, 5));
        if (bytes.size() - at < plx::wire::kHeaderLength + length + 3) break;
        out.push_back(bytes.substr(at, plx::wire::kHeaderLength + length));
        at += plx::wire::kHeaderLength + length + 3;
    }
    return out;
}

class WidebandCopies : public plx::e2e::CallRig {
protected:
    void SetUp() override {
        startSoundServers(16000);
        if (IsSkipped() || HasFatalFailure()) return;
        CopySpec ann = this->ann(kAddressA, kAddressA), bob = this->bob(kAddressB, kAddressA);
        ann.wideband = bob.wideband = true;
        startPair(ann, bob, QStringList{}, onSoundServers());
    }

    // `from` latches talk and speaks a tone; `to`'s speaker is recorded at 16000 samples/s.
    double toneThrough(Copy& from, const Copy& to, plx::test::PulseFixture& mouth, plx::test::PulseFixture& ear, double hz,
                       const QString& tag) {
        const std::string tone = (root.path() + "/tone" + tag + ".wav").toStdString();
        const std::string heard = (root.path() + "/heard" + tag + ".wav").toStdString();
        EXPECT_TRUE(plx::test::writeWav(tone, plx::test::makeTone(16000, 3, hz, 12000), 16000));
        plx::test::ChildProcess recorder = ear.recordSpeaker(heard, 16000);
        EXPECT_EQ(from.drive("rightclick frmMain/i8Button"), "");
        QTest::qWait(500);
        plx::test::ChildProcess feeder = mouth.feedMicrophone(tone);
        int fed = -1;
        EXPECT_TRUE(waitUntil([&] { return (fed = feeder.wait(0)) != -1; }, 15000));
        QTest::qWait(1000);
        // The listener's Data Rates window shows how long its jitter buffer holds the speech.
        const int delay = to.drive("text frmRates/pnlDelay").toInt();
        EXPECT_GT(delay, 0) << tag.toStdString();
        EXPECT_LT(delay, 250) << tag.toStdString();
        EXPECT_EQ(from.drive("rightclick frmMain/i8Button"), "");
        recorder.stop(SIGINT);
        std::vector<std::int16_t> samples;
        int rate = 0;
        if (!plx::test::readWav(heard, samples, rate) || rate != 16000) return 0;
        const std::vector<std::int16_t> loud = plx::test::loudPart(samples);
        if (loud.size() < 16000) return 0;  // less than a second of it
        // The pitch of the tone as heard: the median over 50 ms windows, so that the joins
        // where the jitter buffer left out or repeated a period do not count.
        std::vector<double> pitches;
        for (std::size_t at = 0; at + 800 <= loud.size(); at += 800)
            pitches.push_back(plx::test::estimateFrequency({loud.begin() + at, loud.begin() + at + 800}, rate));
        return plx::test::spread(pitches).median;
    }
};

}  // namespace

// 8000 samples a second carry nothing above 4 kHz: these tones come only through the
// wideband path, so hearing them at their pitch shows it works each way.
TEST_F(WidebandCopies, TonesAboveNarrowbandGoBothWays) {
    ASSERT_TRUE(loggedIn("Bob", kAddressB));
    ASSERT_TRUE(placeCall(kAddressB));
    QTest::qWait(2000);  // the handshake settles

    EXPECT_NEAR(toneThrough(a, b, *pulseA, *pulseB, 5000, "ab"), 5000, 15) << "Ann to Bob";
    EXPECT_NEAR(toneThrough(b, a, *pulseB, *pulseA, 6000, "ba"), 6000, 15) << "Bob to Ann";
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
}

namespace {

// Copy A on the rig's file device, whose microphone hears the same 200 ms of square wave
// over and over; the far side is a plain callee that accepts and records.
class PlainCallee : public plx::e2e::CallRig {
protected:
    void SetUp() override {
        makeNetwork(kAddressA, kAddressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        CopySpec ann = this->ann(kAddressA, kAddressB);
        ann.wideband = true;  // offered, as a copy with the library offers it
        a = plx::e2e::startCopy(root.path(), ann);
    }
};

}  // namespace

TEST_F(PlainCallee, GetsTodaysGsmBlocksByteForByte) {
    ASSERT_TRUE(inside.enter(nsB));
    QTcpServer control, data;
    ASSERT_TRUE(control.listen(QHostAddress(kAddressB), plx::wire::kControlPort));
    ASSERT_TRUE(data.listen(QHostAddress(kAddressB), plx::wire::kDataPort));
    inside.leave();
    std::unique_ptr<QTcpSocket> controlPeer, dataPeer;
    QByteArray received;
    QObject::connect(&control, &QTcpServer::newConnection, [&] {
        controlPeer.reset(control.nextPendingConnection());
        QObject::connect(controlPeer.get(), &QTcpSocket::readyRead, [&] {
            if (controlPeer->readAll().startsWith("RQC;")) controlPeer->write("RRS;YES;");
        });
    });
    QObject::connect(&data, &QTcpServer::newConnection, [&] {
        dataPeer.reset(data.nextPendingConnection());
        QObject::connect(dataPeer.get(), &QTcpSocket::readyRead, [&] { received += dataPeer->readAll(); });
    });

    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 20000));
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(waitUntil([&] { return dataPeer != nullptr; }, 15000));
    QTest::qWait(3000);  // the offer goes unanswered: a plain call
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    ASSERT_TRUE(waitUntil([&] {
        int blocks = 0;
        for (const std::string& m : messagesIn(received.toStdString())) blocks += m.starts_with("AUD");
        return blocks >= 8;
    }, 15000));
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");

    // What the library's GSM coder makes of that microphone, block after block, from the
    // state the program started it in: what the copy sent before it had wideband.
    plx::AudioBinding library;
    std::string why;
    ASSERT_TRUE(library.loadFile(PLX_AUDIO_LIBRARY, nullptr, &why)) << why;
    ASSERT_EQ(library->PLXStartGSM(), 0);
    std::vector<std::uint8_t> block(1600);
    for (int i = 0; i < 1600; ++i) block[static_cast<std::size_t>(i)] = (i / 10) % 2 ? 0xE0 : 0x20;

    std::vector<std::string> audio;
    for (const std::string& m : messagesIn(received.toStdString())) {
        EXPECT_NE(m.substr(0, 3), "OPU") << "no wideband frame to a plain peer";
        if (m.starts_with("AUD")) audio.push_back(m.substr(8));
    }
    ASSERT_GE(audio.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        std::vector<std::uint8_t> expected(400);
        const int n = library->PLXCompressAudioGSM(block.data(), 1600, 0, expected.data());
        ASSERT_EQ(audio[k].size(), static_cast<std::size_t>(n)) << "block " << k;
        EXPECT_EQ(audio[k], std::string(reinterpret_cast<const char*>(expected.data()), static_cast<std::size_t>(n)))
            << "block " << k;
    }
    EXPECT_TRUE(stopCopies());
}
