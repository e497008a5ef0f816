// Private calls on the answering and the calling side: the handshake on the data
// connection, sealed messages, bad envelopes, pinned keys, plain peers byte for byte.
// Real TCP in an own network namespace; the far side is a script of the test's own.
#include "answering_fixture.h"

#include "call/call_upgrade.h"
#include "chat/chat_send.h"
#include "privacy/envelope.h"
#include "privacy/handshake.h"
#include "privacy/identity_key.h"
#include "privacy/pinned_keys.h"
#include "wire/envelope_format.h"
#include "wire/upgrade_message.h"
#include "wire/wire_format.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace plx;
using namespace plx::test;

namespace {

// The whole data messages (without terminator) in a stream of bytes, in order.
std::vector<std::string> messagesIn(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (bytes.size() - at >= wire::kHeaderLength) {
        const std::size_t length = std::stoul(bytes.substr(at + 3, 5));
        if (bytes.size() - at < wire::kHeaderLength + length + 3) break;
        out.push_back(bytes.substr(at, wire::kHeaderLength + length));
        at += wire::kHeaderLength + length + 3;
    }
    return out;
}

std::string withEnd(const std::string& message) { return message + "<E>"; }

struct RecordingPrivacy : PrivacyDisplay {
    std::vector<CallPrivacy> shown;
    void showPrivacy(const CallPrivacy& p) override { shown.push_back(p); }
    CallPrivacy last() const { return shown.empty() ? CallPrivacy{} : shown.back(); }
};

// A Parlix caller written from the privacy core alone, to drive the answering side. It
// offers the faster cipher where the processor has it, as a real copy does, so the answering
// side must seal with whichever cipher was agreed.
std::uint32_t fastSeal() { return privacy::fastCipherAvailable() ? PLX_CAP_FAST_SEAL : 0u; }
privacy::Cipher cipherOf(std::uint32_t agreed) {
    return (agreed & PLX_CAP_FAST_SEAL) != 0 ? privacy::Cipher::Aes256Gcm : privacy::Cipher::XChaCha20Poly1305;
}

struct ScriptedCaller {
    privacy::IdentityKey key = privacy::IdentityKey::ephemeralForThisRun();
    privacy::Handshake handshake{privacy::Role::Caller, key, PLX_CAP_PRIVATE | fastSeal()};
    std::unique_ptr<privacy::Sealer> sealer;
    privacy::SessionKeys keys;

    std::string offer() { return withEnd(wire::upgradeMessage(handshake.offer())); }
    // Takes the answer among the received bytes; the reveal to send.
    std::optional<std::string> reveal(const std::string& received) {
        for (const std::string& m : messagesIn(received)) {
            if (m.substr(0, 3) != "UPG") continue;
            const auto answer = wire::parseUpgrade(std::string_view(m).substr(8));
            if (!answer) return std::nullopt;
            const auto r = handshake.reveal(*answer);
            if (!r) return std::nullopt;
            keys = handshake.keys();
            sealer = std::make_unique<privacy::Sealer>(keys.send, cipherOf(handshake.agreedCaps()));
            return withEnd(wire::upgradeMessage(*r));
        }
        return std::nullopt;
    }
    std::string seal(const std::string& message) { return withEnd(sealer->seal(message)); }
    // The messages inside all envelopes received so far, in order; stops at one that fails.
    std::vector<std::string> opened(const std::string& received) const {
        privacy::Opener opener(keys.receive, cipherOf(handshake.agreedCaps()));
        std::vector<std::string> out;
        for (const std::string& m : messagesIn(received)) {
            if (m.substr(0, 3) != "ENV") continue;
            const auto inner = opener.open(std::string_view(m).substr(8));
            if (!inner) break;
            out.push_back(*inner);
        }
        return out;
    }
};

// A far end the calling side dials for its data connection (127.0.0.3:2501), and what it got.
struct ScriptedCallee : FarListener {
    bool dialledBy(AnsweringSide& side) { return connect(side.net.ippClient, 2501); }
    // The whole messages in so far. Reads as it is waited for: the offer may be in before a
    // readyRead could be connected.
    std::size_t heard() {
        got += socket->readAll();
        return messagesIn(got.toStdString()).size();
    }
    std::vector<std::string> messages() {
        heard();
        return messagesIn(got.toStdString());
    }
};

// The senders' retries as the main tick makes them, until the queued chat and one block of
// speech went out.
void sendChatThenSpeech(AnsweringSide& side) {
    bool audioOut = false;
    waitUntil([&] {
        const bool chatDone = sendChatStep(side.state.chat, side.control->dataSender()) && side.state.chat.empty();
        if (chatDone && !audioOut) audioOut = side.control->dataSender().send("AUD00003xyz<E>") > 0;
        return chatDone && audioOut;
    }, 5000, 10);
}

class PrivateAnswering : public ::testing::Test {
protected:
    QTemporaryDir dir;
    privacy::IdentityKey own = privacy::IdentityKey::ephemeralForThisRun();
    std::unique_ptr<privacy::PinnedKeys> pins;
    AnsweringSide side;
    RecordingPrivacy display;
    RawPeer control, data;
    ScriptedCaller caller;

    void SetUp() override {
        ASSERT_TRUE(privacy::init());
        std::string error;
        pins = std::make_unique<privacy::PinnedKeys>(privacy::PinnedKeys::load(path(), &error));
        CallUpgrade& upgrade = side.control->upgrade();
        upgrade.setIdentity(&own);
        upgrade.setPins(pins.get());
        upgrade.setDisplay(&display);
        upgrade.setWaits({std::chrono::milliseconds(200), std::chrono::milliseconds(400), std::chrono::milliseconds(400)});
        side.state.settings.SendWelcome = true;
        side.state.settings.WelcomeMsg = "Hello there";
    }
    std::string path() const { return (dir.path() + "/known_peers").toStdString(); }
    void callUp() { ASSERT_TRUE(answerCall(side, control, data)); }
    UpgradePhase phase() { return side.control->dataLink().phase(); }
    int tickChat() { return sendChatStep(side.state.chat, side.control->dataSender()) ? 1 : 0; }
    // The handshake as a Parlix caller makes it; true once the answering side is private.
    bool agree() {
        data.send(caller.offer());
        if (!data.waitReceived("UPG")) return false;
        if (!waitUntil([&] { return messagesIn(data.received()).size() == 1; })) return false;
        const auto reveal = caller.reveal(data.received());
        if (!reveal) return false;
        data.send(*reveal);
        return waitUntil([&] { return phase() == UpgradePhase::Agreed; });
    }
};

TEST_F(PrivateAnswering, AnswersOnlyAnOfferThenSealsEverythingBothWays) {
    callUp();
    EXPECT_EQ(phase(), UpgradePhase::Pending);
    EXPECT_EQ(display.last().state, CallPrivacy::State::Agreeing);
    EXPECT_EQ(tickChat(), 0) << "the welcome line waits for the handshake";
    EXPECT_EQ(side.control->dataSender().send("AUD00002ab<E>"), 0) << "so does speech";
    settle(100);
    EXPECT_EQ(data.received(), "") << "a callee says nothing new before an offer";

    ASSERT_TRUE(agree());
    EXPECT_TRUE(side.control->dataLink().agreed(PLX_CAP_PRIVATE));
    EXPECT_EQ(display.last().state, CallPrivacy::State::Private);
    EXPECT_EQ(display.last().code, caller.handshake.code()) << "both screens show one code";
    EXPECT_EQ(pins->check("127.0.0.1", caller.key.publicKey()), privacy::PinnedKeys::Check::Match)
        << "pinned on first use, under the caller's address";

    const std::size_t handshakeBytes = data.received().size();
    EXPECT_EQ(tickChat(), 1);
    EXPECT_GT(side.control->dataSender().send("AUD00002ab<E>"), 0);
    ASSERT_TRUE(waitUntil([&] { return caller.opened(data.received()).size() == 2; }));
    EXPECT_EQ(caller.opened(data.received()), (std::vector<std::string>{"TXT00011Hello there", "AUD00002ab"}));
    const std::string wire = data.received().substr(handshakeBytes);
    EXPECT_EQ(wire.find("Hello there"), std::string::npos);
    EXPECT_EQ(wire.find("AUD"), std::string::npos);
    for (const std::string& m : messagesIn(wire)) EXPECT_EQ(m.substr(0, 3), "ENV");

    data.send(caller.seal("TXT00005first"));
    data.send("TXT00005plain<E>");  // someone on the way: a private call takes no plain line
    data.send(caller.seal("TXT00006second"));
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): second") != std::string::npos; }));
    EXPECT_NE(side.chat.conversation().find("(you): first"), std::string::npos);
    EXPECT_EQ(side.chat.conversation().find("plain"), std::string::npos);
    EXPECT_TRUE(data.open());

    // The longest line a plain call carries goes out cut to what one envelope holds.
    const std::size_t before = caller.opened(data.received()).size();
    EXPECT_GT(side.control->dataSender().send(wire::dataMessage(wire::kChat, std::string(wire::kMaxPayload, 'x'))), 0);
    ASSERT_TRUE(waitUntil([&] { return caller.opened(data.received()).size() == before + 1; }));
    const std::string longest = caller.opened(data.received()).back();
    EXPECT_EQ(longest.size(), privacy::maxSealableMessage());
    EXPECT_EQ(longest.substr(0, 8), "TXT" + std::to_string(privacy::maxSealableMessage() - 8));

    // "Mark as verified" keeps this key as checked, for this call and the next.
    EXPECT_FALSE(display.last().verified);
    side.control->upgrade().markVerified();
    EXPECT_TRUE(display.last().verified);
    EXPECT_TRUE(pins->verified("127.0.0.1", caller.key.publicKey()));
    std::string error;
    EXPECT_TRUE(privacy::PinnedKeys::load(path(), &error).verified("127.0.0.1", caller.key.publicKey())) << error;
}

// A message the full socket refuses is not sealed: sealed and dropped, it would leave a gap
// in the counter and the peer would end the call at the next envelope.
TEST_F(PrivateAnswering, AFullSocketLeavesNoGapInTheCounter) {
    callUp();
    ASSERT_TRUE(agree());
    const std::string frame = wire::dataMessage(wire::kVideoRaw, std::string(40000, 'v'));
    auto& sender = side.control->dataSender();
    int refused = 0;
    for (int i = 0; i < 4; ++i) refused += sender.send(frame) == 0;  // no event loop: nothing drains
    EXPECT_GT(refused, 0) << "the socket's buffer filled";
    const std::size_t taken = 4 - static_cast<std::size_t>(refused);
    ASSERT_TRUE(waitUntil([&] { return caller.opened(data.received()).size() == taken; }));
    EXPECT_GT(sender.send("TXT00005after<E>"), 0);
    ASSERT_TRUE(waitUntil([&] { return caller.opened(data.received()).size() == taken + 1; }))
        << "the envelope after the refused ones opens";
    EXPECT_EQ(caller.opened(data.received()).back(), "TXT00005after");
}

// A changed envelope ends the call before anything of it shows; the next call is new.
enum class Tamper { FlipBit, Replay, Truncate, Forge, Drop };

class BadEnvelope : public PrivateAnswering, public ::testing::WithParamInterface<Tamper> {};

TEST_P(BadEnvelope, EndsTheCallAndShowsNothingOfIt) {
    callUp();
    ASSERT_TRUE(agree());
    const std::string good = caller.seal("TXT00006secret");
    data.send(good);
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): secret") != std::string::npos; }));
    std::string bad = caller.seal("TXT00006SECRET");
    switch (GetParam()) {
    case Tamper::FlipBit: bad[bad.size() - 10] ^= 0x01; break;
    case Tamper::Replay: bad = good; break;
    case Tamper::Truncate: {
        // One byte short, with a header that says so: the tag no longer fits.
        const std::string payload = bad.substr(8, bad.size() - 8 - 3);
        bad = wire::dataMessage(wire::kEnvelope, payload.substr(0, payload.size() - 1));
        break;
    }
    case Tamper::Forge: {
        privacy::SessionKeys other;
        other.send[0] = 7;
        privacy::Sealer forger(other.send);
        bad = withEnd(forger.seal("TXT00006SECRET"));
        break;
    }
    case Tamper::Drop: bad = caller.seal("TXT00006SECRET"); break;  // the one before never arrives
    }
    data.send(bad);
    ASSERT_TRUE(data.waitEnded()) << "the call ends";
    EXPECT_EQ(side.chat.conversation().find("SECRET"), std::string::npos);
    ASSERT_FALSE(side.messages.information.empty());
    EXPECT_EQ(side.messages.information.back(), privacytext::kEnvelopeFailed);
    EXPECT_TRUE(waitUntil([&] { return side.logHas("Disconnected from 127.0.0.1"); })) << side.logText();
    EXPECT_EQ(display.last().state, CallPrivacy::State::None) << "the keys are gone with the call";
    EXPECT_FALSE(side.control->dataLink().sealing());
}

INSTANTIATE_TEST_SUITE_P(Tampers, BadEnvelope,
                         ::testing::Values(Tamper::FlipBit, Tamper::Replay, Tamper::Truncate, Tamper::Forge,
                                           Tamper::Drop));

TEST_F(PrivateAnswering, MalformedOfferIsIgnoredLikeAnUnknownCode) {
    callUp();
    for (const std::string& payload : {std::string("O;1;zz"), "O;0;00000001;" + std::string(64, 'a') + ";" + std::string(64, 'b'),
                                      std::string("X;1;00000001")})
        data.send(withEnd(wire::upgradeMessage(payload)));
    ASSERT_TRUE(waitUntil([&] { return phase() == UpgradePhase::Plain; }));
    EXPECT_EQ(data.received(), "") << "no answer to a malformed offer";
    EXPECT_EQ(tickChat(), 1);
    ASSERT_TRUE(data.waitReceived("TXT00011Hello there<E>"));
    EXPECT_EQ(display.last().state, CallPrivacy::State::NotPrivate);
    EXPECT_FALSE(display.last().downgraded);
}

TEST_F(PrivateAnswering, PinnedPeerWithAnotherKeyStopsTheCallBeforeMedia) {
    const privacy::IdentityKey earlier = privacy::IdentityKey::ephemeralForThisRun();
    pins->pin("127.0.0.1", earlier.publicKey());
    callUp();
    data.send(caller.offer());
    ASSERT_TRUE(waitUntil([&] { return messagesIn(data.received()).size() == 1; }));
    const auto reveal = caller.reveal(data.received());
    ASSERT_TRUE(reveal);
    data.send(*reveal);
    ASSERT_TRUE(data.waitEnded());
    for (const std::string& m : messagesIn(data.received())) EXPECT_EQ(m.substr(0, 3), "UPG") << "no media";
    ASSERT_FALSE(side.messages.information.empty());
    EXPECT_NE(side.messages.information.back().find("IDENTITY KEY OF 127.0.0.1 HAS CHANGED"), std::string::npos);
    EXPECT_TRUE(side.logHas(std::string(privacytext::kKeyChangedLog) + "127.0.0.1; the call was stopped"))
        << side.logText();
    EXPECT_EQ(pins->check("127.0.0.1", earlier.publicKey()), privacy::PinnedKeys::Check::Match)
        << "the old pin stays";
}

TEST_F(PrivateAnswering, OnlyPrivateEndsAPlainCallWithoutSendingAnything) {
    side.state.settings.OnlyPrivate = true;
    callUp();
    data.send("TXT00002hi<E>");  // a plain caller speaks first
    ASSERT_TRUE(data.waitEnded());
    EXPECT_EQ(data.received(), "") << "not even the welcome line";
    EXPECT_EQ(side.chat.conversation().find("(you): hi"), std::string::npos);
    ASSERT_FALSE(side.messages.information.empty());
    EXPECT_EQ(side.messages.information.back(), privacytext::kOnlyPrivate);
}

TEST_F(PrivateAnswering, OnlyPrivateWithNothingToOfferEndsTheCall) {
    side.control->upgrade().setIdentity(nullptr);
    side.state.settings.OnlyPrivate = true;
    side.state.settings.AutoAccept = true;
    ASSERT_TRUE(control.connectTo(kControlPort));
    control.send("RQC;Ann;Boston;9:05;");
    ASSERT_TRUE(control.waitReceived("RRS;YES;"));
    data.connectTo(kDataPort);  // taken, then ended at once
    ASSERT_TRUE(data.waitEnded());
    EXPECT_TRUE(waitUntil([&] { return side.logHas("Disconnected from 127.0.0.1"); })) << side.logText();
    EXPECT_EQ(data.received(), "");
    ASSERT_FALSE(side.messages.information.empty());
    EXPECT_EQ(side.messages.information.back(), privacytext::kOnlyPrivate);
}

TEST_F(PrivateAnswering, PeerThatWasPrivateBeforeAndIsNotNowIsAWarning) {
    pins->pin("127.0.0.1", caller.key.publicKey());
    callUp();
    data.send("TXT00002hi<E>");
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): hi") != std::string::npos; }));
    EXPECT_EQ(phase(), UpgradePhase::Plain) << "a plain first message: a plain caller, at once";
    EXPECT_TRUE(display.last().downgraded);
    ASSERT_FALSE(side.messages.information.empty());
    EXPECT_EQ(side.messages.information.back(), privacytext::downgradeWarning("127.0.0.1"));
    EXPECT_TRUE(side.logHas(std::string(privacytext::kDowngradeLog) + "127.0.0.1")) << side.logText();
}

TEST_F(PrivateAnswering, RevealThatBreaksTheCommitmentEndsTheCall) {
    callUp();
    data.send(caller.offer());
    ASSERT_TRUE(waitUntil([&] { return messagesIn(data.received()).size() == 1; }));
    ASSERT_TRUE(caller.reveal(data.received()));
    const privacy::Key32 otherEphemeral = privacy::IdentityKey::ephemeralForThisRun().publicKey();
    data.send(withEnd(wire::upgradeMessage(wire::revealPayload(1, otherEphemeral))));
    ASSERT_TRUE(data.waitEnded());
    EXPECT_EQ(side.messages.information.back(), privacytext::kRevealFailed);
    EXPECT_FALSE(side.control->dataLink().sealing());
}

// A Parlix caller whose wait ran out before the answer came went on plain: its next message
// is plain where the reveal would have been. The answering side follows it, as for any plain
// caller (the warning for a peer that was private before, or the end of the call when only
// private calls are allowed), and takes no reveal after that.
struct AnsweredTooLate {
    const char* what;
    bool onlyPrivate;
    bool privateBefore;
};

void PrintTo(const AnsweredTooLate& c, std::ostream* os) { *os << c.what; }

class SlowAnswer : public PrivateAnswering, public ::testing::WithParamInterface<AnsweredTooLate> {};

TEST_P(SlowAnswer, APlainMessageInsteadOfTheRevealMakesThisSidePlainToo) {
    const AnsweredTooLate& c = GetParam();
    side.state.settings.OnlyPrivate = c.onlyPrivate;
    if (c.privateBefore) pins->pin("127.0.0.1", caller.key.publicKey());
    callUp();
    data.send(caller.offer());
    ASSERT_TRUE(waitUntil([&] { return messagesIn(data.received()).size() == 1; }));
    const std::string answered = data.received();
    const auto reveal = caller.reveal(answered);
    ASSERT_TRUE(reveal) << "the answer came, too late for the caller";
    data.send("TXT00002hi<E>");

    if (c.onlyPrivate) {
        ASSERT_TRUE(data.waitEnded());
        EXPECT_EQ(data.received(), answered) << "nothing after the answer, not even the welcome line";
        EXPECT_EQ(side.chat.conversation().find("(you): hi"), std::string::npos);
        ASSERT_FALSE(side.messages.information.empty());
        EXPECT_EQ(side.messages.information.back(), privacytext::kOnlyPrivate);
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): hi") != std::string::npos; }))
        << "the plain message is the caller's, shown";
    EXPECT_EQ(phase(), UpgradePhase::Plain);
    EXPECT_EQ(display.last().state, CallPrivacy::State::NotPrivate);
    EXPECT_EQ(display.last().downgraded, c.privateBefore);
    if (c.privateBefore) {
        ASSERT_FALSE(side.messages.information.empty());
        EXPECT_EQ(side.messages.information.back(), privacytext::downgradeWarning("127.0.0.1"));
        EXPECT_TRUE(side.logHas(std::string(privacytext::kDowngradeLog) + "127.0.0.1")) << side.logText();
    } else {
        EXPECT_TRUE(side.messages.information.empty()) << side.messages.information.back();
    }

    // A reveal after that changes nothing: the call stays plain both ways.
    data.send(*reveal);
    EXPECT_EQ(tickChat(), 1);
    ASSERT_TRUE(data.waitReceived("TXT00011Hello there<E>"));
    data.send("TXT00005again<E>");
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): again") != std::string::npos; }));
    EXPECT_FALSE(side.control->dataLink().sealing());
    EXPECT_EQ(phase(), UpgradePhase::Plain);
    settle(500);  // past the wait for the reveal
    EXPECT_TRUE(data.open()) << "the call goes on";
    EXPECT_NE(side.messages.information.empty() ? std::string() : side.messages.information.back(),
              privacytext::kNoReveal);
    EXPECT_EQ(data.received(), answered + "TXT00011Hello there<E>");
}

INSTANTIATE_TEST_SUITE_P(Callers, SlowAnswer,
                         ::testing::Values(AnsweredTooLate{"plain", false, false},
                                           AnsweredTooLate{"privateBefore", false, true},
                                           AnsweredTooLate{"onlyPrivate", true, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The calling side against a Parlix callee written from the privacy core: offer first, the
// reveal after the answer, then only envelopes; the key pinned under the e-mail called.
TEST(PrivateCalling, OffersRevealsSealsAndPinsTheAddressCalled) {
    ASSERT_TRUE(privacy::init());
    QTemporaryDir dir;
    std::string error;
    privacy::PinnedKeys pins = privacy::PinnedKeys::load((dir.path() + "/known_peers").toStdString(), &error);
    privacy::IdentityKey own = privacy::IdentityKey::ephemeralForThisRun();
    AnsweringSide side;  // only its call control, as the calling side
    RecordingPrivacy display;
    side.control->upgrade().setIdentity(&own);
    side.control->upgrade().setPins(&pins);
    side.control->upgrade().setDisplay(&display);
    side.state.call.calledEmail = " Bob@Example.org";
    ScriptedCallee callee;
    ASSERT_TRUE(callee.dialledBy(side));
    EXPECT_EQ(side.control->dataSender().send("TXT00005early<E>"), 0) << "nothing before the handshake";

    ASSERT_TRUE(waitUntil([&] { return callee.heard() == 1; }));
    const auto offer = wire::parseUpgrade(std::string_view(callee.messages()[0]).substr(8));
    ASSERT_TRUE(offer && offer->kind == wire::UpgradeMessage::kOffer);
    const privacy::IdentityKey bob = privacy::IdentityKey::ephemeralForThisRun();
    privacy::Handshake answering(privacy::Role::Callee, bob, PLX_CAP_PRIVATE);
    const auto answer = answering.answer(*offer);
    ASSERT_TRUE(answer);
    callee.send(withEnd(wire::upgradeMessage(*answer)));
    ASSERT_TRUE(waitUntil([&] { return callee.heard() == 2; }));
    const auto reveal = wire::parseUpgrade(std::string_view(callee.messages()[1]).substr(8));
    ASSERT_TRUE(reveal && answering.acceptReveal(*reveal));
    EXPECT_EQ(display.last().state, CallPrivacy::State::Private);
    EXPECT_EQ(display.last().code, answering.code());
    EXPECT_EQ(pins.check("bob@example.org", bob.publicKey()), privacy::PinnedKeys::Check::Match)
        << "pinned under the e-mail called, as the directory spells it any way";

    EXPECT_GT(side.control->dataSender().send("TXT00005later<E>"), 0);
    ASSERT_TRUE(waitUntil([&] { return callee.heard() == 3; }));
    const privacy::SessionKeys keys = answering.keys();
    privacy::Opener opener(keys.receive);
    EXPECT_EQ(opener.open(std::string_view(callee.messages()[2]).substr(8)), std::optional<std::string>("TXT00005later"));
    privacy::Sealer sealer(keys.send);
    callee.send(withEnd(sealer.seal("TXT00004back")));
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): back") != std::string::npos; }));
}

// The calling side whose wait for the answer ran out is plain for good: an answer after
// that gets no reveal, and what goes out is plain.
TEST(PrivateCalling, AnAnswerAfterTheWaitRanOutGetsNoReveal) {
    ASSERT_TRUE(privacy::init());
    privacy::IdentityKey own = privacy::IdentityKey::ephemeralForThisRun();
    AnsweringSide side;  // only its call control, as the calling side
    RecordingPrivacy display;
    side.control->upgrade().setIdentity(&own);
    side.control->upgrade().setDisplay(&display);
    side.control->upgrade().setWaits({std::chrono::milliseconds(100), std::chrono::milliseconds(300),
                                      std::chrono::milliseconds(300)});
    ScriptedCallee callee;
    ASSERT_TRUE(callee.dialledBy(side));
    ASSERT_TRUE(waitUntil([&] { return callee.heard() == 1; }));
    const auto offer = wire::parseUpgrade(std::string_view(callee.messages()[0]).substr(8));
    ASSERT_TRUE(offer && offer->kind == wire::UpgradeMessage::kOffer);
    ASSERT_TRUE(waitUntil([&] { return side.control->dataLink().phase() == UpgradePhase::Plain; }));
    EXPECT_EQ(display.last().state, CallPrivacy::State::NotPrivate);

    const privacy::IdentityKey bob = privacy::IdentityKey::ephemeralForThisRun();
    privacy::Handshake answering(privacy::Role::Callee, bob, PLX_CAP_PRIVATE);
    const auto answer = answering.answer(*offer);
    ASSERT_TRUE(answer);
    callee.send(withEnd(wire::upgradeMessage(*answer)));
    callee.send("TXT00004mine<E>");  // behind the answer: once it is shown, the answer was read
    ASSERT_TRUE(waitUntil([&] { return side.chat.conversation().find("(you): mine") != std::string::npos; }));
    EXPECT_EQ(side.control->dataLink().phase(), UpgradePhase::Plain);
    EXPECT_EQ(display.last().state, CallPrivacy::State::NotPrivate);
    EXPECT_FALSE(side.control->dataLink().sealing());
    EXPECT_GT(side.control->dataSender().send("TXT00005later<E>"), 0);
    ASSERT_TRUE(waitUntil([&] { return callee.heard() == 2; }));
    EXPECT_EQ(callee.messages()[1], "TXT00005later") << "plain, and no reveal before it";
}

// What a side sends to a plain peer, run once offering privacy and once offering nothing
// (how the program behaved before there was a handshake): apart from the caller's offer
// the bytes are the same.
struct Script {
    std::string bytesSent;
    std::string heard;
};

// The side offers privacy (with short waits), or nothing, as before there was a handshake;
// either way its welcome line is "Welcome".
void offerIf(AnsweringSide& side, const privacy::IdentityKey& own, bool offering) {
    if (offering) {
        side.control->upgrade().setIdentity(&own);
        side.control->upgrade().setWaits({std::chrono::milliseconds(100), std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(300)});
    }
    side.state.settings.SendWelcome = true;
    side.state.settings.WelcomeMsg = "Welcome";
}

Script answerPlainCaller(bool offering) {
    QTemporaryDir dir;
    privacy::IdentityKey own = privacy::IdentityKey::ephemeralForThisRun();
    AnsweringSide side;
    offerIf(side, own, offering);
    RawPeer control, data;
    EXPECT_TRUE(answerCall(side, control, data));
    side.chat.queueLine("typed");
    sendChatThenSpeech(side);
    data.send("TXT00004mine<E>");
    waitUntil([&] { return side.chat.conversation().find("(you): mine") != std::string::npos; });
    settle(50);
    return {data.received() + "|" + control.received(), side.chat.conversation()};
}

Script callPlainCallee(bool offering) {
    privacy::IdentityKey own = privacy::IdentityKey::ephemeralForThisRun();
    AnsweringSide side;  // only its call control, as the calling side
    offerIf(side, own, offering);
    ScriptedCallee callee;
    EXPECT_TRUE(callee.dialledBy(side));
    side.chat.queueLine("Welcome");
    side.chat.queueLine("typed");
    sendChatThenSpeech(side);
    callee.send("TXT00004mine<E>");
    waitUntil([&] { return side.chat.conversation().find("(you): mine") != std::string::npos; });
    settle(50);
    callee.heard();  // whatever came in before readyRead was connected
    return {callee.got.toStdString(), side.chat.conversation()};
}

TEST(PlainPeer, AnsweringSideSendsTodaysBytesExactly) {
    ASSERT_TRUE(privacy::init());
    const Script before = answerPlainCaller(false);
    const Script now = answerPlainCaller(true);
    EXPECT_EQ(before.bytesSent, "TXT00007Welcome<E>TXT00005typed<E>AUD00003xyz<E>|RRS;YES;");
    EXPECT_EQ(now.bytesSent, before.bytesSent) << "a callee never sends anything new to a plain caller";
    EXPECT_EQ(now.heard, before.heard);
}

TEST(PlainPeer, CallingSideSendsTodaysBytesAfterItsOneOffer) {
    ASSERT_TRUE(privacy::init());
    const Script before = callPlainCallee(false);
    const Script now = callPlainCallee(true);
    EXPECT_EQ(before.bytesSent, "TXT00007Welcome<E>TXT00005typed<E>AUD00003xyz<E>");
    const std::vector<std::string> messages = messagesIn(now.bytesSent);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().substr(0, 3), "UPG");
    EXPECT_TRUE(wire::parseUpgrade(std::string_view(messages.front()).substr(8)).has_value());
    EXPECT_EQ(now.bytesSent.substr(withEnd(messages.front()).size()), before.bytesSent)
        << "after the offer, exactly what went out before";
    EXPECT_EQ(now.heard, before.heard);
}

}  // namespace
