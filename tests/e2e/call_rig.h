// Ann (copy a, the caller, in Boston) and Bob (copy b, who answers by himself, in Paris) on
// the rig's network, each on the rig's file device or on a private sound server of its own;
// the steps of a call between them as the user makes them in A's windows.
#pragma once

#include "net_rig.h"
#include "support/pulse_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>

namespace plx::e2e {

class CallRig : public NetRig {
protected:
    std::optional<plx::test::PulseFixture> pulseA, pulseB;

    // Ann speaks the file device's loud tone, Bob its silence.
    CopySpec ann(const QString& address, const QString& directory) const {
        return {.name = "a", .ns = nsA, .user = "Ann", .location = "Boston", .address = address,
                .directory = directory, .comment = "e2e", .autoAccept = false, .sound = CopySpec::Sound::Tone};
    }
    CopySpec bob(const QString& address, const QString& directory) const {
        return {.name = "b", .ns = nsB, .user = "Bob", .location = "Paris", .address = address,
                .directory = directory, .comment = "e2e", .autoAccept = true, .sound = CopySpec::Sound::Silence};
    }

    // A sound server for each copy, paced by the clock as a desktop's is; skips the test
    // where there can be none.
    void startSoundServers(int sinkRate = 0) {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!plx::test::PulseFixture::available()) GTEST_SKIP() << "pulseaudio is not installed";
        for (auto* pulse : {&pulseA, &pulseB}) {
            if (sinkRate > 0)
                pulse->emplace(sinkRate);
            else
                pulse->emplace();
            ASSERT_TRUE((*pulse)->start()) << (*pulse)->why();
        }
    }
    plx::test::PulseFixture& soundServerOf(const Copy& c) { return c.name == "a" ? *pulseA : *pulseB; }
    // The copy plays and records through its own sound server instead of the file device.
    void useSoundServer(const Copy& c, QProcessEnvironment& env) {
        const plx::test::PulseFixture& pulse = soundServerOf(c);
        env.remove("ALSA_CONFIG_PATH");
        env.insert("HOME", QString::fromStdString(pulse.clientHome()));  // its .asoundrc leads to the server
        env.insert("PULSE_SERVER", QString::fromStdString(pulse.server()));
    }
    CopyEnvironment onSoundServers() {
        return [this](const Copy& c, QProcessEnvironment& env) { useSoundServer(c, env); };
    }

    // The network, the directory server beside A (its arguments; none: no server) and both copies.
    void startPair(const CopySpec& forA, const CopySpec& forB, const std::optional<QStringList>& server,
                   const CopyEnvironment& extra = {}) {
        makeNetwork(forA.address, forB.address, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        if (server) {
            startServer(*server);
            if (HasFatalFailure()) return;
        }
        a = startCopy(root.path(), forA, extra);
        b = startCopy(root.path(), forB, extra);
    }

    // Both copies started, and the user named is logged in to the directory from `address`.
    ::testing::AssertionResult loggedIn(const QString& user, const QString& address) {
        for (const Copy* c : {&a, &b})
            if (!c->process->waitForStarted(5000)) return ::testing::AssertionFailure() << c->name.toStdString() << " did not start";
        if (!waitUntil([&] { return serverOutput().contains(("log-in of " + user + " at " + address).toUtf8()); }, 20000))
            return ::testing::AssertionFailure() << serverOutput().constData();
        return ::testing::AssertionSuccess();
    }

    // A calls `target` through File, Call; true once A logged the count-th call placed to `placed`.
    ::testing::AssertionResult placeCall(const QString& target, const QString& placed, int count = 1) {
        if (!waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000))
            return ::testing::AssertionFailure() << "no File, Call";
        if (a.drive("settext frmConnect/txtConnectID " + target) != "")
            return ::testing::AssertionFailure() << "no address box";
        if (a.drive("click frmConnect/cmdConnect") != "") return ::testing::AssertionFailure() << "no Call button";
        if (!a.logHas("Placed call to " + placed, count, 15000))
            return ::testing::AssertionFailure() << "A: " << a.log().toStdString();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult placeCall(const QString& target) { return placeCall(target, target); }

    // Each running copy asked to end as the desktop asks it, and waited for.
    ::testing::AssertionResult stopCopies() {
        std::vector<Copy*> running;
        for (Copy* c : {&a, &b})
            if (c->process && c->process->state() != QProcess::NotRunning) running.push_back(c);
        for (Copy* c : running) ::kill(static_cast<pid_t>(c->process->processId()), SIGTERM);
        for (Copy* c : running)
            if (!c->process->waitForFinished(10000))
                return ::testing::AssertionFailure() << c->name.toStdString() << " did not end";
        return ::testing::AssertionSuccess();
    }
};

}  // namespace plx::e2e
