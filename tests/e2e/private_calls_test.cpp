// Private calls between two real copies, each in a network namespace of its own, with
// relays of the test's own between them in a third: A calls the relay, the relay calls B.
// One rig for every case, in the order a person would meet them: a man in the middle on a
// first call, a recorded direct call that pins the keys, the man in the middle again, the
// offer removed (with and without "Only private calls"), one bit flipped, and a last call.
#include "call_rig.h"
#include "relay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <regex>

namespace {

using plx::e2e::Copy;
using plx::e2e::CopySpec;
using plx::e2e::Relay;
using plx::e2e::RelayMode;
using plx::e2e::waitUntil;

// A sits on one side of the middle namespace, B on the other. The middle has two addresses
// each way: the relay through which the keys get pinned, and a second, fresh one.
const QString kA = "10.78.1.1", kRelay = "10.78.1.2", kFreshRelay = "10.78.1.3";
const QString kB = "10.78.2.1", kRelayOut = "10.78.2.2", kFreshRelayOut = "10.78.2.3";

class PrivateCalls : public plx::e2e::CallRig {
protected:
    std::unique_ptr<Relay> relay, freshRelay;

    // What went by, for the log of the run: messages and bytes of each code, each way.
    static void trace(const char* what, const Relay& r) {
        std::map<std::string, std::pair<int, std::size_t>> out, back;
        for (const auto& m : r.seen()) {
            auto& slot = (m.fromCaller ? out : back)[m.message.substr(0, 3)];
            ++slot.first;
            slot.second += m.message.size() + 3;
        }
        std::string line = std::string("wire trace, ") + what + ":";
        for (const auto& [side, codes] : {std::pair{"A->B", &out}, std::pair{"B->A", &back}}) {
            line += std::string(" ") + side;
            for (const auto& [code, n] : *codes)
                line += " " + code + " x" + std::to_string(n.first) + " (" + std::to_string(n.second) + " B)";
            if (codes->empty()) line += " nothing";
            line += ";";
        }
        std::printf("%s\n", line.c_str());
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(plx::privacy::init());
        for (const QString& ns : {nsA, nsB, nsM}) {
            addNamespace(ns);
            if (IsSkipped() || HasFatalFailure()) return;
        }
        addLink({nsA, "pa" + tag, {kA}}, {nsM, "pma" + tag, {kRelay, kFreshRelay}});
        addLink({nsB, "pb" + tag, {kB}}, {nsM, "pmb" + tag, {kRelayOut, kFreshRelayOut}});
        if (HasFatalFailure()) return;
        CopySpec ann = this->ann(kA, ""), bob = this->bob(kB, "");
        ann.welcome = "Welcome from Ann";
        bob.welcome = "Welcome from Bob";
        a = plx::e2e::startCopy(root.path(), ann);
        b = plx::e2e::startCopy(root.path(), bob);
        for (const Copy* c : {&a, &b}) {
            ASSERT_TRUE(c->process->waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000, 100)) << c->name.toStdString();
        }
        // The relays' sockets belong to the middle namespace; the test stays there.
        ASSERT_TRUE(inside.enter(nsM));
        relay = std::make_unique<Relay>(QHostAddress(kRelay), QHostAddress(kRelayOut), QHostAddress(kB));
        freshRelay = std::make_unique<Relay>(QHostAddress(kFreshRelay), QHostAddress(kFreshRelayOut), QHostAddress(kB));
        ASSERT_TRUE(relay->listening() && freshRelay->listening());
    }

    void TearDown() override {
        relay.reset();
        freshRelay.reset();
        NetRig::TearDown();
    }

    // A calls through the relay at `address`; true once A logged the call up.
    ::testing::AssertionResult callVia(const QString& address) {
        return placeCall(address, address, countOf(a, "Placed call to " + address) + 1);
    }
    static int countOf(const Copy& c, const QString& text) { return c.log().count(text); }
    // Both sides are back to no call.
    ::testing::AssertionResult ended(int disconnectsA, int disconnectsB) {
        if (!a.logHas("Disconnected from ", disconnectsA, 10000)) return ::testing::AssertionFailure() << "A: " << a.log().toStdString();
        if (!b.logHas("Disconnected from ", disconnectsB, 10000)) return ::testing::AssertionFailure() << "B: " << b.log().toStdString();
        return ::testing::AssertionSuccess();
    }
    void hangUp() {
        const int da = countOf(a, "Disconnected from "), db = countOf(b, "Disconnected from ");
        ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileHangup") == ""; }, 5000));
        ASSERT_TRUE(ended(da + 1, db + 1));
    }
    static QString privacyOf(const Copy& c) { return c.drive("text frmMain/lblPrivacy"); }
    // The six digits Text Chat shows, or "" while there are none.
    static QString codeOf(const Copy& c) {
        const QString text = c.drive("text frmChat/lblPrivacy");
        const qsizetype at = text.indexOf("Code: ");
        return at < 0 ? QString() : text.mid(at + 6, 7);
    }
    bool bothPrivate() {
        return waitUntil([&] {
            return privacyOf(a).startsWith("Private call") && privacyOf(b).startsWith("Private call") &&
                   !codeOf(a).isEmpty() && !codeOf(b).isEmpty();
        }, 10000, 50);
    }
    void setOnlyPrivate(const Copy& c) {
        ASSERT_EQ(c.drive("trigger frmMain/Menu_ViewOptions"), "");
        ASSERT_TRUE(waitUntil([&] { return c.drive("visible frmOptions") == "1"; }, 5000));
        ASSERT_EQ(c.drive("click frmOptions/chkOnlyPrivate"), "");
        ASSERT_EQ(c.drive("click frmOptions/cmdClose"), "");
        ASSERT_TRUE(waitUntil([&] { return c.drive("visible frmOptions") != "1"; }, 5000));
    }
    // The header of a plain message of the codes that carry speech, pictures or chat.
    static bool holdsPlainMedia(const std::string& bytes) {
        static const std::regex header("(AUD|VID|KEN|DEN|TXT)[0-9]{5}");
        return std::regex_search(bytes, header);
    }
};

TEST_F(PrivateCalls, RelaysSeeNothingAndChangesShow) {
    // 1. A man in the middle on a first call: both sides are private, but with him, and
    //    the codes on the two screens differ (each is the code of one of his handshakes).
    freshRelay->setMode(RelayMode::ManInTheMiddle);
    ASSERT_TRUE(callVia(kFreshRelay));
    ASSERT_TRUE(bothPrivate()) << privacyOf(a).toStdString() << " / " << privacyOf(b).toStdString();
    EXPECT_NE(codeOf(a), codeOf(b));
    // A shows its code as it sends the reveal; the relay has its own only once that arrives.
    ASSERT_TRUE(waitUntil([&] { return !freshRelay->codeWithCaller().empty() && !freshRelay->codeWithCallee().empty(); },
                          5000, 10));
    EXPECT_EQ(codeOf(a).toStdString(), freshRelay->codeWithCaller()) << "A agreed with the relay";
    EXPECT_EQ(codeOf(b).toStdString(), freshRelay->codeWithCallee()) << "B agreed with the relay";
    hangUp();
    trace("man in the middle, first call", *freshRelay);

    // 2. The relay only records: no typed line, speech or picture in the clear anywhere
    //    after the handshake, one code on both screens. This call pins both keys.
    relay->setMode(RelayMode::Pass);
    ASSERT_TRUE(callVia(kRelay));
    ASSERT_TRUE(bothPrivate());
    EXPECT_EQ(codeOf(a), codeOf(b));
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");  // talk latched
    ASSERT_TRUE(a.say("a line only Bob may read"));
    ASSERT_TRUE(b.say("and one only Ann may read"));
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): a line only Bob may read"); }, 10000)) << b.chat().toStdString();
    EXPECT_TRUE(waitUntil([&] { return a.chat().contains("(you): and one only Ann may read"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): Welcome from Ann"); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return b.heardSpeech(); }, 15000)) << "no speech reached Bob";
    for (const Copy* c : {&a, &b})
        EXPECT_TRUE(waitUntil([&] { return c->drive("visible frmMain/imgParlixLogo") == "0"; }, 10000))
            << "no picture reached " << c->name.toStdString();
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    hangUp();
    trace("recording relay", *relay);
    {
        const std::string after = relay->afterHandshake();
        // The welcome and the typed line, speech and at least one picture: all sealed.
        EXPECT_GE(relay->count(true, "ENV"), 4) << "speech and pictures went by, sealed";
        EXPECT_GT(relay->count(false, "ENV"), 2);
        EXPECT_EQ(relay->count(true, "UPG"), 2) << "offer and reveal";
        EXPECT_EQ(relay->count(false, "UPG"), 1) << "the answer";
        for (const auto& r : relay->seen()) {
            if (r.message.compare(0, 3, "UPG") != 0) {
                EXPECT_EQ(r.message.substr(0, 3), "ENV");
            }
        }
        EXPECT_EQ(after.find("only Bob may read"), std::string::npos);
        EXPECT_EQ(after.find("only Ann may read"), std::string::npos);
        EXPECT_EQ(after.find("Welcome from"), std::string::npos);
        EXPECT_FALSE(holdsPlainMedia(after));
    }

    // 3. The man in the middle where the keys are pinned: both stop before any media, with
    //    the warning and a log entry.
    relay->setMode(RelayMode::ManInTheMiddle);
    const int da = countOf(a, "Disconnected from "), db = countOf(b, "Disconnected from ");
    ASSERT_TRUE(callVia(kRelay));
    ASSERT_TRUE(ended(da + 1, db + 1));
    EXPECT_TRUE(a.logHas("WARNING: identity key changed for " + kRelay, 1, 5000)) << a.log().toStdString();
    EXPECT_TRUE(b.logHas("WARNING: identity key changed for " + kRelayOut, 1, 5000)) << b.log().toStdString();
    EXPECT_TRUE(a.drive("text frmMessage/pnlMessage").contains("HAS CHANGED")) << a.drive("text frmMessage/pnlMessage").toStdString();
    EXPECT_EQ(relay->count(true, "ENV"), 0) << "nothing sealed left A";
    EXPECT_EQ(relay->count(false, "ENV"), 0) << "nothing sealed left B";
    EXPECT_FALSE(holdsPlainMedia(relay->afterHandshake()));
    trace("man in the middle, keys pinned", *relay);

    // 4. The offer removed: a plain call, shown as not private, with a warning, since both
    //    were private with each other before.
    relay->setMode(RelayMode::DropOffer);
    const int welcomesA = a.chat().count("(you): Welcome from Bob"), welcomesB = b.chat().count("(you): Welcome from Ann");
    ASSERT_TRUE(callVia(kRelay));
    EXPECT_TRUE(waitUntil([&] { return privacyOf(a).startsWith("Not private") && privacyOf(b).startsWith("Not private"); }, 10000))
        << privacyOf(a).toStdString() << " / " << privacyOf(b).toStdString();
    EXPECT_TRUE(privacyOf(a).contains("was private before"));
    EXPECT_TRUE(a.logHas("Call is not private, although it was before, with " + kRelay, 1, 5000));
    EXPECT_TRUE(waitUntil([&] {
        return b.chat().count("(you): Welcome from Ann") > welcomesB && a.chat().count("(you): Welcome from Bob") > welcomesA;
    }, 10000)) << "the call goes on plain";
    hangUp();
    trace("offer dropped", *relay);
    EXPECT_TRUE(holdsPlainMedia(relay->afterHandshake())) << "plain, as the warning said";

    // 5. The same with "Only private calls" on both sides: the call ends, and neither side
    //    sent speech, picture or chat.
    setOnlyPrivate(a);
    setOnlyPrivate(b);
    relay->setMode(RelayMode::DropOffer);
    {
        const int da5 = countOf(a, "Disconnected from "), db5 = countOf(b, "Disconnected from ");
        ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        ASSERT_TRUE(callVia(kRelay));
        ASSERT_TRUE(ended(da5 + 1, db5 + 1));
        ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    }
    EXPECT_TRUE(a.drive("text frmMessage/pnlMessage").contains("only private calls")) << a.drive("text frmMessage/pnlMessage").toStdString();
    trace("offer dropped, only private calls", *relay);
    for (const auto& r : relay->seen()) EXPECT_EQ(r.message.substr(0, 3), "UPG") << "no media: " << r.message.substr(0, 8);
    setOnlyPrivate(a);
    setOnlyPrivate(b);

    // 6. One bit of one envelope flipped: the call ends with the message, both programs live.
    relay->setMode(RelayMode::FlipBit);
    {
        const int da6 = countOf(a, "Disconnected from "), db6 = countOf(b, "Disconnected from ");
        ASSERT_TRUE(callVia(kRelay));
        ASSERT_TRUE(ended(da6 + 1, db6 + 1));
    }
    EXPECT_TRUE(b.drive("text frmMessage/pnlMessage").contains("changed, replayed or cut"))
        << b.drive("text frmMessage/pnlMessage").toStdString();
    EXPECT_GE(relay->count(true, "ENV"), 3);
    trace("one bit flipped", *relay);
    for (Copy* c : {&a, &b}) EXPECT_EQ(c->process->state(), QProcess::Running) << c->name.toStdString();

    // 7. The next call works, private, one code.
    relay->setMode(RelayMode::Pass);
    ASSERT_TRUE(callVia(kRelay));
    ASSERT_TRUE(bothPrivate());
    EXPECT_EQ(codeOf(a), codeOf(b));
    ASSERT_TRUE(a.say("still here"));
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): still here"); }, 10000));
    hangUp();
    trace("next call", *relay);
}

}  // namespace
