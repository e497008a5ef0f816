#include "privacy/handshake.h"

#include "privacy/envelope.h"

#include "wire/upgrade_message.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <optional>
#include <string>

using namespace plx;
using privacy::Handshake;
using privacy::IdentityKey;
using privacy::Role;

namespace {

// What travels between the two sides, read the way the receiving side reads it.
wire::UpgradeMessage read(const std::string& payload) {
    const auto m = wire::parseUpgrade(payload);
    EXPECT_TRUE(m) << payload;
    return m.value_or(wire::UpgradeMessage{});
}

struct Pair {
    IdentityKey callerId = IdentityKey::ephemeralForThisRun();
    IdentityKey calleeId = IdentityKey::ephemeralForThisRun();
    Handshake caller{Role::Caller, callerId, PLX_CAP_PRIVATE | PLX_CAP_WIDEBAND};
    Handshake callee{Role::Callee, calleeId, PLX_CAP_PRIVATE | PLX_CAP_SHARP_VIDEO};

    // The three messages, each optionally changed on the way.
    bool run(const std::function<void(wire::UpgradeMessage&)>& onOffer = {},
             const std::function<void(wire::UpgradeMessage&)>& onAnswer = {},
             const std::function<void(wire::UpgradeMessage&)>& onReveal = {}) {
        auto offer = read(caller.offer());
        if (onOffer) onOffer(offer);
        const auto answer = callee.answer(offer);
        if (!answer) return false;
        auto a = read(*answer);
        if (onAnswer) onAnswer(a);
        const auto reveal = caller.reveal(a);
        if (!reveal) return false;
        auto r = read(*reveal);
        if (onReveal) onReveal(r);
        return callee.acceptReveal(r);
    }
};

TEST(Handshake, BothRolesAgreeOnKeysCodeAndCaps) {
    ASSERT_TRUE(privacy::init());
    Pair p;
    ASSERT_TRUE(p.run());
    ASSERT_TRUE(p.caller.complete());
    ASSERT_TRUE(p.callee.complete());
    EXPECT_EQ(p.caller.code(), p.callee.code());
    EXPECT_EQ(p.caller.code().size(), 7u);
    EXPECT_EQ(p.caller.code()[3], ' ');
    EXPECT_EQ(p.caller.keys().send, p.callee.keys().receive);
    EXPECT_EQ(p.caller.keys().receive, p.callee.keys().send);
    EXPECT_NE(p.caller.keys().send, p.caller.keys().receive);
    EXPECT_EQ(p.caller.agreedCaps(), PLX_CAP_PRIVATE);
    EXPECT_EQ(p.callee.agreedCaps(), PLX_CAP_PRIVATE);
    EXPECT_EQ(p.caller.version(), PLX_UPGRADE_VERSION);
    EXPECT_EQ(p.callee.version(), PLX_UPGRADE_VERSION);
    EXPECT_EQ(p.caller.peerIdentity(), p.calleeId.publicKey());
    EXPECT_EQ(p.callee.peerIdentity(), p.callerId.publicKey());
}

// What one side seals opens at the other; sent back to its sender (a relay reflecting it), it
// does not open there.
TEST(Handshake, EachDirectionHasItsOwnKey) {
    Pair p;
    ASSERT_TRUE(p.run());
    const std::string line = "TXT00005hello";
    privacy::Sealer callerOut(p.caller.keys().send);
    privacy::Sealer calleeOut(p.callee.keys().send);
    const std::string toCallee = callerOut.seal(line).substr(8);
    const std::string toCaller = calleeOut.seal(line).substr(8);
    EXPECT_EQ(privacy::Opener(p.callee.keys().receive).open(toCallee), line);
    EXPECT_EQ(privacy::Opener(p.caller.keys().receive).open(toCaller), line);
    EXPECT_FALSE(privacy::Opener(p.caller.keys().receive).open(toCallee));
    EXPECT_FALSE(privacy::Opener(p.callee.keys().receive).open(toCaller));
}

TEST(Handshake, EveryCallHasKeysOfItsOwn) {
    const IdentityKey a = IdentityKey::ephemeralForThisRun();
    const IdentityKey b = IdentityKey::ephemeralForThisRun();
    Pair first{a, b}, second{a, b};
    ASSERT_TRUE(first.run());
    ASSERT_TRUE(second.run());
    EXPECT_NE(first.caller.keys().send, second.caller.keys().send);
}

TEST(Handshake, ALaterVersionOfferedIsAnsweredWithOurs) {
    Pair p;
    auto offer = read(p.caller.offer());
    offer.version = PLX_UPGRADE_VERSION + 5;
    const auto answer = p.callee.answer(offer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(read(*answer).version, PLX_UPGRADE_VERSION);
    EXPECT_EQ(p.callee.version(), PLX_UPGRADE_VERSION);
    // This caller never offered that version: the transcripts differ, and so do the codes.
    const auto reveal = p.caller.reveal(read(*answer));
    ASSERT_TRUE(reveal);
    ASSERT_TRUE(p.callee.acceptReveal(read(*reveal)));
    EXPECT_NE(p.caller.code(), p.callee.code());
}

// A man in the middle runs a handshake with each side, with keys of his own.
TEST(Handshake, AManInTheMiddleGivesDifferentCodesAndKeys) {
    const IdentityKey a = IdentityKey::ephemeralForThisRun();
    const IdentityKey b = IdentityKey::ephemeralForThisRun();
    const IdentityKey m = IdentityKey::ephemeralForThisRun();
    Handshake caller(Role::Caller, a, PLX_CAP_PRIVATE);
    Handshake callee(Role::Callee, b, PLX_CAP_PRIVATE);
    Handshake towardCaller(Role::Callee, m, PLX_CAP_PRIVATE);
    Handshake towardCallee(Role::Caller, m, PLX_CAP_PRIVATE);

    const auto offer = read(caller.offer());
    const auto forgedOffer = read(towardCallee.offer());
    const auto answer = callee.answer(forgedOffer);
    const auto forgedAnswer = towardCaller.answer(offer);
    ASSERT_TRUE(answer && forgedAnswer);
    const auto reveal = caller.reveal(read(*forgedAnswer));
    const auto forgedReveal = towardCallee.reveal(read(*answer));
    ASSERT_TRUE(reveal && forgedReveal);
    ASSERT_TRUE(towardCaller.acceptReveal(read(*reveal)));
    ASSERT_TRUE(callee.acceptReveal(read(*forgedReveal)));

    EXPECT_NE(caller.code(), callee.code());
    EXPECT_NE(caller.keys().send, callee.keys().receive);
    EXPECT_EQ(caller.peerIdentity(), m.publicKey());
    EXPECT_EQ(callee.peerIdentity(), m.publicKey());
}

// Changes on the way that must make the handshake fail, or give the two sides different
// codes and keys (so nothing sealed by one opens at the other).
struct Tamper {
    const char* what;
    std::function<void(wire::UpgradeMessage&)> offer, answer, reveal;
    bool completes;  // whether both sides still get to the end (with different results)
};

void flipFirstBit(privacy::Key32& key) { key[0] ^= 1; }

TEST(Handshake, ChangesOnTheWayAreCaught) {
    const Tamper cases[] = {
        {"reveal of another key", {}, {}, [](auto& r) { flipFirstBit(r.a); }, false},
        {"reveal of the wrong version", {}, {}, [](auto& r) { r.version += 1; }, false},
        {"reveal in place of an offer", [](auto& o) { o.kind = wire::UpgradeMessage::kReveal; }, {}, {}, false},
        {"answer of a later version", {}, [](auto& a) { a.version += 1; }, {}, false},
        {"answer sent back as offer", {}, [](auto& a) { a.kind = wire::UpgradeMessage::kOffer; }, {}, false},
        {"commitment changed", [](auto& o) { flipFirstBit(o.b); }, {}, {}, false},
        {"caller identity changed", [](auto& o) { flipFirstBit(o.a); }, {}, {}, true},
        {"caller caps changed", [](auto& o) { o.caps ^= PLX_CAP_WIDEBAND; }, {}, {}, true},
        {"callee caps changed", {}, [](auto& a) { a.caps ^= PLX_CAP_WIDEBAND; }, {}, true},
        {"callee identity changed", {}, [](auto& a) { flipFirstBit(a.a); }, {}, true},
        {"callee ephemeral changed", {}, [](auto& a) { flipFirstBit(a.b); }, {}, true},
    };
    for (const auto& c : cases) {
        Pair p;
        const bool ran = p.run(c.offer, c.answer, c.reveal);
        EXPECT_EQ(ran, c.completes) << c.what;
        if (ran) {
            EXPECT_NE(p.caller.code(), p.callee.code()) << c.what;
            EXPECT_NE(p.caller.keys().send, p.callee.keys().receive) << c.what;
        } else {
            EXPECT_TRUE(p.caller.failed() || p.callee.failed()) << c.what;
            EXPECT_FALSE(p.callee.complete()) << c.what;
            EXPECT_EQ(p.callee.code(), "") << c.what;
            EXPECT_EQ(p.callee.keys().send, privacy::Key32{}) << c.what;
        }
    }
}

// Points of small order: every secret multiplies them to the same few results, so a peer
// that sends one would know the shared secret. Each side must refuse them wherever they come.
privacy::Key32 point(const char* hex) {
    privacy::Key32 k{};
    sodium_hex2bin(k.data(), k.size(), hex, 64, nullptr, nullptr, nullptr);
    return k;
}

const char* const kSmallOrder[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",  // 0
    "0100000000000000000000000000000000000000000000000000000000000000",  // 1
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
};

TEST(Handshake, KeysOfSmallOrderFail) {
    for (const char* hex : kSmallOrder) {
        const privacy::Key32 bad = point(hex);
        {
            Pair p;  // as the callee's ephemeral or identity key
            EXPECT_FALSE(p.run({}, [&](auto& a) { a.b = bad; })) << hex;
            EXPECT_TRUE(p.caller.failed()) << hex;
        }
        {
            Pair p;
            EXPECT_FALSE(p.run({}, [&](auto& a) { a.a = bad; })) << hex;
            EXPECT_TRUE(p.caller.failed()) << hex;
        }
        {
            Pair p;  // as the caller's identity key
            p.run([&](auto& o) { o.a = bad; });
            EXPECT_TRUE(p.callee.failed()) << hex;
        }
        {
            Pair p;  // as the caller's ephemeral key, matching the commitment sent for it
            auto offer = read(p.caller.offer());
            offer.b = privacy::commitmentOf(bad);
            ASSERT_TRUE(p.callee.answer(offer));
            EXPECT_FALSE(p.callee.acceptReveal({wire::UpgradeMessage::kReveal, PLX_UPGRADE_VERSION, 0, bad, {}})) << hex;
            EXPECT_TRUE(p.callee.failed()) << hex;
            EXPECT_EQ(p.callee.code(), "") << hex;
        }
    }
}

TEST(Handshake, StepsOutOfRoleOrOrderFail) {
    const IdentityKey id = IdentityKey::ephemeralForThisRun();
    {
        Handshake callee(Role::Callee, id, PLX_CAP_PRIVATE);
        EXPECT_EQ(callee.offer(), "");
    }
    {
        Pair p;  // a caller may not answer, nor reveal before its offer
        auto offer = read(Pair{}.caller.offer());
        EXPECT_FALSE(p.caller.answer(offer));
        EXPECT_TRUE(p.caller.failed());
    }
    {
        Pair p;
        auto offer = read(p.caller.offer());
        const auto answer = p.callee.answer(offer);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(p.callee.answer(offer)) << "a second offer in the same call";
        EXPECT_TRUE(p.callee.failed());
    }
    {
        Pair p;
        auto offer = read(p.caller.offer());
        const auto answer = p.callee.answer(offer);
        ASSERT_TRUE(p.caller.reveal(read(*answer)));
        EXPECT_FALSE(p.caller.reveal(read(*answer))) << "a second answer";
    }
}

}  // namespace
