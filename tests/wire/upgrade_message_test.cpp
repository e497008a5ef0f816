#include "wire/upgrade_message.h"

#include "wire/envelope_format.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <string>

using namespace plx;
using wire::UpgradeMessage;

namespace {

const std::string k1(64, '1');
const std::string kA = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kUpper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

wire::Key32 key(const std::string& hex) {
    wire::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return k;
}

TEST(UpgradeMessage, BuildersWriteTheExactFields) {
    EXPECT_EQ(wire::offerPayload(1, 0x1, key(kA), key(k1)), "O;1;00000001;" + kA + ";" + k1);
    EXPECT_EQ(wire::answerPayload(2, 0xa0000007u, key(k1), key(kA)), "A;2;a0000007;" + k1 + ";" + kA);
    EXPECT_EQ(wire::revealPayload(1, key(kA)), "R;1;" + kA);
    EXPECT_EQ(wire::upgradeMessage("R;1;" + kA), "UPG00068R;1;" + kA);
    EXPECT_EQ(wire::upgradeMessage(""), "UPG00000");
}

struct Good {
    std::string payload;
    UpgradeMessage expected;
};

TEST(UpgradeMessage, WellFormedPayloads) {
    const Good cases[] = {
        {"O;1;00000001;" + kA + ";" + k1, {'O', 1, 1, key(kA), key(k1)}},
        {"A;1;00000007;" + k1 + ";" + kA, {'A', 1, 7, key(k1), key(kA)}},
        {"R;1;" + kA, {'R', 1, 0, key(kA), {}}},
        {"O;1;FFFFFFFF;" + kUpper + ";" + k1, {'O', 1, 0xffffffffu, key(kA), key(k1)}},  // capitals too
        {"O;999999999;00000001;" + kA + ";" + k1, {'O', 999999999, 1, key(kA), key(k1)}},
        {"O;007;00000001;" + kA + ";" + k1, {'O', 7, 1, key(kA), key(k1)}},
        // Later versions add fields: ignored, whatever they hold.
        {"O;2;00000001;" + kA + ";" + k1 + ";", {'O', 2, 1, key(kA), key(k1)}},
        {"A;2;00000001;" + kA + ";" + k1 + ";x;y=z;;", {'A', 2, 1, key(kA), key(k1)}},
        {"R;3;" + kA + ";" + k1, {'R', 3, 0, key(kA), {}}},
        {"R;1;" + kA + ";" + std::string(512 - 69, 'x'), {'R', 1, 0, key(kA), {}}},  // 512 bytes in all
    };
    for (const auto& c : cases) {
        const auto m = wire::parseUpgrade(c.payload);
        ASSERT_TRUE(m) << c.payload;
        EXPECT_EQ(*m, c.expected) << c.payload;
        // Written again, it reads the same.
        EXPECT_EQ(wire::parseUpgrade(wire::upgradePayload(*m)), m) << c.payload;
    }
}

TEST(UpgradeMessage, MalformedPayloadsAreNothing) {
    const std::string offer = "O;1;00000001;" + kA + ";" + k1;
    const std::string cases[] = {
        "",
        "O",
        "O;",
        "X;1;00000001;" + kA + ";" + k1,            // unknown kind
        "o;1;00000001;" + kA + ";" + k1,            // kinds are capitals
        "OO;1;00000001;" + kA + ";" + k1,           // kind of two letters
        ";1;00000001;" + kA + ";" + k1,             // no kind
        "O;0;00000001;" + kA + ";" + k1,            // version 0
        "O;;00000001;" + kA + ";" + k1,             // no version
        "O;-1;00000001;" + kA + ";" + k1,
        "O;+1;00000001;" + kA + ";" + k1,
        "O; 1;00000001;" + kA + ";" + k1,
        "O;1a;00000001;" + kA + ";" + k1,
        "O;1000000000;00000001;" + kA + ";" + k1,   // more than nine digits
        "O;1;0000001;" + kA + ";" + k1,             // caps of seven digits
        "O;1;000000001;" + kA + ";" + k1,           // of nine
        "O;1;0000000g;" + kA + ";" + k1,
        "O;1;00000001;" + kA.substr(1) + ";" + k1,  // key of 63 digits
        "O;1;00000001;" + kA + "0;" + k1,           // of 65
        "O;1;00000001;" + kA + ";" + k1.substr(2),
        "O;1;00000001;" + kA + ";" + std::string(63, '1') + "z",
        "O;1;00000001;" + kA,                       // missing commitment
        "O;1;00000001;" + kA + ";",                 // empty commitment
        "A;1;00000001;" + kA,
        "R;1",
        "R;1;",
        "R;1;" + kA.substr(0, 62),
        "R;1;" + kA + "00",
        "R;0;" + kA,
        offer + ";" + std::string(512 - offer.size(), 'x'),   // 513 bytes
        offer + ";\x01",                             // a control byte after the fields
        offer + ";\x80",                             // a byte outside ASCII
        std::string("O;1;00000001;") + kA + ";" + std::string(32, '1') + std::string(1, '\0') + std::string(31, '1'),
        "O;1;00000001;" + kA + " ;" + k1,           // blank inside a field
        "O;1;00000001;" + kA + "<E>",
    };
    for (const auto& payload : cases) EXPECT_FALSE(wire::parseUpgrade(payload)) << payload;
}

// Whatever a parsed message holds, its payload never carries the data terminator.
TEST(UpgradeMessage, PayloadsNeverHoldTheTerminator) {
    wire::Key32 all{};
    all.fill(0xff);
    for (const std::string& p : {wire::offerPayload(wire::kMaxUpgradeVersion, 0xffffffffu, all, all),
                                 wire::answerPayload(1, 0, {}, all), wire::revealPayload(1, all)}) {
        EXPECT_EQ(p.find("<E>"), std::string::npos);
        EXPECT_LE(p.size(), wire::kMaxUpgradePayload);
        EXPECT_TRUE(wire::parseUpgrade(p)) << p;
    }
}

// A plain peer's classifier takes both new codes as unknown and drops them.
TEST(UpgradeMessage, APlainPeerDropsBothNewCodes) {
    const std::string messages[] = {wire::upgradeMessage(wire::revealPayload(1, key(kA))), "ENV00003abc"};
    for (const auto& m : messages) {
        EXPECT_EQ(plx_data_code(m.data()), PLX_DATA_UNKNOWN) << m;
        EXPECT_EQ(plx_read_header(m.data(), static_cast<std::int32_t>(m.size()), nullptr), -1) << m;
        EXPECT_TRUE(wire::hasValidHeader(m)) << m;  // still a well-formed data message
    }
}

TEST(EnvelopeFormat, WhatMayTravelSealed) {
    const std::pair<std::string, bool> cases[] = {
        {"TXT00002hi", true},
        {"AUD00000", true},
        {"VP800001x", true},
        {"VKR00000", true},
        {"ENV00000", false},
        {"UPG00000", false},
        {"TXT00002h", false},
        {"TXT00002hi!", false},
        {"TXT0002hi", false},
        {"TXT 0002hi", false},
        {"tXT00002hi", false},
        {"TX", false},
        {"", false},
        {"TXT00002hi<E>", false},
        {"VID" + std::string("99999") + std::string(99999, 'v'), true},
    };
    for (const auto& [message, sealable] : cases) EXPECT_EQ(wire::isSealable(message), sealable) << message.substr(0, 20);
}

}  // namespace
