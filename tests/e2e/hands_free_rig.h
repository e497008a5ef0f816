// Two copies, Ann (a, the caller) and Bob (b, answers by himself), each in a network
// namespace and on a private sound server of its own, for the hands-free test and
// benchmark. Bob's server may have a room (addEcho); either side's microphone is fed a
// file and either side's speaker recorded.
#pragma once

#include "net_rig.h"
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

namespace plx::e2e {

// Total energy of a recording; a floor keeps a silent one finite.
inline double energy(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
    double e = 1.0;
    for (std::size_t i = from; i < samples.size(); ++i) e += static_cast<double>(samples[i]) * samples[i];
    return e;
}

inline double dB(double ratio) { return 10 * std::log10(ratio); }

class HandsFreeRig : public NetRig {
protected:
    plx::test::PulseFixture pulseA, pulseB;

    // Sound servers, network, directory and both copies; echo: Bob's room (0 ms: none);
    // wideband: both copies offer it ([Audio] Wideband), so their calls agree it.
    void start(int echoMs, double echoDb, const QString& addressA, const QString& addressB, bool wideband = false) {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!plx::test::PulseFixture::available()) GTEST_SKIP() << "pulseaudio is not installed";
        if (!have("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
        addressA_ = addressA;
        addressB_ = addressB;
        wideband_ = wideband;
        ASSERT_TRUE(pulseA.start()) << pulseA.why();
        ASSERT_TRUE(pulseB.start()) << pulseB.why();
        if (echoMs > 0) {
            ASSERT_TRUE(pulseB.addEcho(echoMs, echoDb)) << pulseB.why();
        }
        makeNetwork(addressA, addressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        startServer({});
        if (HasFatalFailure()) return;
        a = launch("a", nsA, "Ann", addressA, false);
        b = launch("b", nsB, "Bob", addressB, true);
        ASSERT_TRUE(a.process->waitForStarted(5000));
        ASSERT_TRUE(b.process->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return serverOutput().contains("log-in of Bob at " + addressB.toUtf8()); }, 20000))
            << serverOutput().constData();
    }

    void stopCopies() {
        for (Copy* c : {&a, &b}) ::kill(static_cast<pid_t>(c->process->processId()), SIGTERM);
        for (Copy* c : {&a, &b}) ASSERT_TRUE(c->process->waitForFinished(10000)) << c->name.toStdString();
    }

    // A speech file of espeak-ng's, at its own rate (the server resamples it).
    std::string speech(const QString& name, const QString& voice, const QString& text) {
        const QString path = root.path() + "/" + name + ".wav";
        EXPECT_TRUE(run({"espeak-ng", "-v", voice, "-s", "160", "-w", path, text}));
        return path.toStdString();
    }

    void call(int n) {
        ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
        ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + addressB_), "");
        ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
        ASSERT_TRUE(a.logHas("Placed call to " + addressB_, n)) << a.log().toStdString();
        ASSERT_TRUE(b.logHas("Received Call from Ann", n)) << b.log().toStdString();
    }

    void hangUp(int n) {
        ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
        ASSERT_TRUE(a.logHas("Disconnected from " + addressB_, n, 5000)) << a.log().toStdString();
        ASSERT_TRUE(b.logHas("Disconnected from " + addressA_, n, 5000)) << b.log().toStdString();
    }

    // Clicks a control of the copy's Options dialog (its choices apply at once).
    void option(Copy& c, const QString& control) {
        ASSERT_EQ(c.drive("trigger frmMain/Menu_ViewOptions"), "");
        ASSERT_TRUE(waitUntil([&] { return c.drive("visible frmOptions") == "1"; }, 5000));
        ASSERT_EQ(c.drive("click frmOptions/" + control), "");
        ASSERT_EQ(c.drive("click frmOptions/cmdClose"), "");
        ASSERT_TRUE(waitUntil([&] { return c.drive("visible frmOptions") != "1"; }, 5000));
    }

    struct Heard {
        std::vector<std::int16_t> atA, atB;  // each side's speaker, from the moment the feeds began
    };
    // Feeds the files into the microphones at once (empty: that side is silent) and records
    // both speakers until the feeds have ended and the last blocks have come through.
    Heard talk(const std::string& intoA, const std::string& intoB, const std::string& tag) {
        const std::string fileA = (root.path() + "/at-a-").toStdString() + tag + ".wav";
        const std::string fileB = (root.path() + "/at-b-").toStdString() + tag + ".wav";
        plx::test::ChildProcess recordA = pulseA.recordSpeaker(fileA);
        plx::test::ChildProcess recordB = pulseB.recordSpeaker(fileB);
        QTest::qWait(300);
        std::vector<plx::test::ChildProcess> feeds;
        if (!intoA.empty()) feeds.push_back(pulseA.feedMicrophone(intoA));
        if (!intoB.empty()) feeds.push_back(pulseB.feedMicrophone(intoB));
        for (plx::test::ChildProcess& f : feeds) EXPECT_TRUE(waitUntil([&] { return f.wait(0) != -1; }, 30000));
        QTest::qWait(2500);  // the last blocks' way there and back
        recordA.stop(SIGINT);
        recordB.stop(SIGINT);
        Heard h;
        int rate = 0;
        EXPECT_TRUE(plx::test::readWav(fileA, h.atA, rate));
        EXPECT_TRUE(plx::test::readWav(fileB, h.atB, rate));
        return h;
    }

private:
    Copy launch(const QString& name, const QString& ns, const QString& user, const QString& address, bool autoAccept) {
        const CopySpec spec{.name = name, .ns = ns, .user = user, .location = "Here", .address = address,
                            .directory = addressA_, .comment = "e2e", .autoAccept = autoAccept, .source = "none",
                            .sound = CopySpec::Sound::None, .wideband = wideband_};
        const plx::test::PulseFixture& pulse = name == "a" ? pulseA : pulseB;
        return startCopy(root.path(), spec, [&pulse](const Copy&, QProcessEnvironment& env) {
            env.remove("ALSA_CONFIG_PATH");
            env.insert("HOME", QString::fromStdString(pulse.clientHome()));
            env.insert("PULSE_SERVER", QString::fromStdString(pulse.server()));
        });
    }

    QString addressA_, addressB_;
    bool wideband_ = false;
};

}  // namespace plx::e2e
