#include "privacy/envelope.h"

#include "wire/envelope_format.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>

#include <functional>
#include <string>
#include <vector>

using namespace plx;
using privacy::Key32;
using privacy::Opener;
using privacy::Sealer;

namespace {

Key32 keyOf(std::uint8_t seed) {
    Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 7);
    return k;
}

// A whole data message without its terminator.
std::string message(std::string_view code, std::string_view payload) {
    std::string m = wire::dataMessage(code, payload);
    m.resize(m.size() - wire::kDataTerminator.size());
    return m;
}

// An envelope payload made straight from the documented layout: counter, then the sealed
// bytes under nonce = 16 zero bytes ‖ counter and associated data "ENV" ‖ counter.
std::string sealedByHand(const Key32& key, std::uint64_t counter, std::string_view plain) {
    unsigned char c[8];
    for (int i = 0; i < 8; ++i) c[i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    unsigned char nonce[24] = {};
    std::memcpy(nonce + 16, c, 8);
    unsigned char ad[11] = {'E', 'N', 'V'};
    std::memcpy(ad + 3, c, 8);
    std::string out(reinterpret_cast<const char*>(c), 8);
    out.resize(8 + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data() + 8), &written,
                                               reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), ad,
                                               sizeof ad, nullptr, nonce, key.data());
    return out;
}

std::string payloadOf(const std::string& envelope) {
    EXPECT_EQ(envelope.substr(0, 3), "ENV");
    EXPECT_EQ(wire::readLengthField(envelope), static_cast<std::int32_t>(envelope.size() - wire::kHeaderLength));
    return envelope.substr(wire::kHeaderLength);
}

TEST(Envelope, SealedMessagesOpenInOrderAndHideTheirBytes) {
    Sealer sealer(keyOf(1));
    Opener opener(keyOf(1));
    const std::vector<std::string> plain = {message("TXT", "hello there"), message("AUD", std::string(33 * 8, 'a')),
                                            message("VID", std::string(57600, 'v')), message("VKR", ""),
                                            message("VP8", std::string(1000, '\0'))};
    for (const auto& m : plain) {
        const std::string sealed = sealer.seal(m);
        ASSERT_FALSE(sealed.empty());
        EXPECT_EQ(sealed.size(), m.size() + wire::kHeaderLength + privacy::envelopeOverhead());
        EXPECT_EQ(sealed.find(m.substr(0, 8)), std::string::npos) << "the inner header shows";
        const auto opened = opener.open(payloadOf(sealed));
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, m);
    }
    EXPECT_EQ(opener.opened(), plain.size());
    EXPECT_FALSE(opener.failed());
}

TEST(Envelope, TheSameMessageSealsDifferentlyEachTime) {
    Sealer sealer(keyOf(1));
    const std::string m = message("TXT", "again");
    EXPECT_NE(sealer.seal(m), sealer.seal(m));
}

// Whatever goes wrong with one envelope, it and every later one are refused.
struct Fault {
    const char* what;
    // Gets the envelopes sealed in order, gives what arrives.
    std::function<std::vector<std::string>(std::vector<std::string>)> change;
};

TEST(Envelope, AnyChangeOnTheWayIsRefusedForGood) {
    std::vector<Fault> cases = {
        {"replayed", [](auto e) { e.insert(e.begin() + 1, e[0]); return e; }},
        {"reordered", [](auto e) { std::swap(e[1], e[2]); return e; }},
        {"dropped", [](auto e) { e.erase(e.begin() + 1); return e; }},
        {"cut short", [](auto e) { e[1].pop_back(); return e; }},
        {"one byte longer", [](auto e) { e[1] += 'x'; return e; }},
        {"only the counter", [](auto e) { e[1].resize(8); return e; }},
        {"empty", [](auto e) { e[1].clear(); return e; }},
        {"counter of the next", [](auto e) { e[1][7] = static_cast<char>(e[1][7] + 1); return e; }},
    };
    // Every single flipped bit of one whole envelope.
    const std::size_t bits = 8 * payloadOf(Sealer(keyOf(1)).seal(message("TXT", "hi"))).size();
    for (std::size_t bit = 0; bit < bits; ++bit)
        cases.push_back({"a flipped bit", [bit](auto e) {
                             e[1][bit / 8] = static_cast<char>(e[1][bit / 8] ^ (1 << (bit % 8)));
                             return e;
                         }});
    for (const auto& c : cases) {
        Sealer sealer(keyOf(1));
        std::vector<std::string> sealed;
        for (const char* line : {"hi", "hi", "hi", "hi"}) sealed.push_back(payloadOf(sealer.seal(message("TXT", line))));
        const auto arriving = c.change(sealed);
        Opener opener(keyOf(1));
        ASSERT_TRUE(opener.open(arriving[0])) << c.what;
        EXPECT_FALSE(opener.open(arriving[1])) << c.what;
        EXPECT_TRUE(opener.failed()) << c.what;
        for (std::size_t i = 2; i < arriving.size(); ++i) EXPECT_FALSE(opener.open(arriving[i])) << c.what;
        // Even the envelope that would have been next is refused now.
        EXPECT_FALSE(opener.open(sealed[1])) << c.what;
    }
}

TEST(Envelope, AnotherKeyOrTheOtherDirectionIsRefused) {
    const std::string m = message("TXT", "hi");
    Sealer sealer(keyOf(1));
    EXPECT_FALSE(Opener(keyOf(2)).open(payloadOf(sealer.seal(m))));
    // The same counter and text sealed toward the other side does not open here.
    Sealer back(keyOf(2));
    Opener here(keyOf(1));
    EXPECT_FALSE(here.open(payloadOf(back.seal(m))));
}

// The faster cipher, agreed when both processors have it: same layout and rules, and an
// envelope of one cipher never opens under the other.
TEST(Envelope, TheFasterCipherKeepsTheLayoutAndTheRules) {
    if (!privacy::fastCipherAvailable()) GTEST_SKIP() << "this processor has no AES instructions";
    using privacy::Cipher;
    const std::string m = message("VID", std::string(57600, 'v'));
    Sealer fast(keyOf(1), Cipher::Aes256Gcm);
    Opener fastOpen(keyOf(1), Cipher::Aes256Gcm);
    const std::string first = fast.seal(m);
    ASSERT_EQ(first.size(), m.size() + wire::kHeaderLength + privacy::envelopeOverhead());
    ASSERT_EQ(fastOpen.open(payloadOf(first)), m);

    // nonce = 4 zero bytes ‖ counter, associated data "ENV" ‖ counter.
    const std::string second = payloadOf(fast.seal(m));
    unsigned char nonce[12] = {};
    std::memcpy(nonce + 4, second.data(), 8);
    unsigned char ad[11] = {'E', 'N', 'V'};
    std::memcpy(ad + 3, second.data(), 8);
    std::string plain(m.size(), '\0');
    unsigned long long written = 0;
    const Key32 key = keyOf(1);
    ASSERT_EQ(crypto_aead_aes256gcm_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr,
                                            reinterpret_cast<const unsigned char*>(second.data() + 8), second.size() - 8,
                                            ad, sizeof ad, nonce, key.data()),
              0);
    EXPECT_EQ(plain, m);

    EXPECT_FALSE(Opener(keyOf(1)).open(payloadOf(Sealer(keyOf(1), Cipher::Aes256Gcm).seal(m)))) << "opened as XChaCha";
    EXPECT_FALSE(Opener(keyOf(1), Cipher::Aes256Gcm).open(payloadOf(Sealer(keyOf(1)).seal(m)))) << "opened as AES";
    std::string flipped = payloadOf(Sealer(keyOf(1), Cipher::Aes256Gcm).seal(m));
    flipped[100] = static_cast<char>(flipped[100] ^ 0x10);
    Opener refusing(keyOf(1), Cipher::Aes256Gcm);
    EXPECT_FALSE(refusing.open(flipped));
    EXPECT_TRUE(refusing.failed());
}

TEST(Envelope, OnlyWholeDataMessagesAreSealedOrOpened) {
    const std::string refused[] = {
        "",
        "TXT",
        "TXT0000",
        "TXT00003ab",     // shorter than its digits say
        "TXT00001ab",     // longer
        "TXT0000a",
        "txt00002hi",     // code not in capitals
        "T-T00002hi",
        message("ENV", "inside another"),
        message("UPG", "O;1;00000001"),
        std::string("TXT00002hi<E>"),  // with the terminator
    };
    for (const auto& plain : refused) {
        EXPECT_FALSE(wire::isSealable(plain)) << plain;
        Sealer sealer(keyOf(1));
        EXPECT_EQ(sealer.seal(plain), "") << plain;
        EXPECT_EQ(sealer.sent(), 0u) << "a refused message used a counter: " << plain;
    }
    // Sealed without the check (as a peer of ours gone wrong could), each is still refused.
    const std::string good = message("TXT", "hi");
    ASSERT_TRUE(Opener(keyOf(3)).open(sealedByHand(keyOf(3), 0, good))) << "the layout written by hand is wrong";
    for (const auto& plain : refused) {
        Opener opener(keyOf(3));
        EXPECT_FALSE(opener.open(sealedByHand(keyOf(3), 0, plain))) << plain;
        EXPECT_FALSE(opener.open(sealedByHand(keyOf(3), 1, good))) << "went on after " << plain;
    }
}

TEST(Envelope, TooBigForOneEnvelopeGivesNothing) {
    Sealer sealer(keyOf(1));
    const std::size_t most = privacy::maxSealableMessage() - wire::kHeaderLength;
    EXPECT_EQ(sealer.seal(message("VID", std::string(most + 1, 'v'))), "");
    const std::string fits = sealer.seal(message("VID", std::string(most, 'v')));
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits.size(), wire::kHeaderLength + wire::kMaxPayload);
    Opener opener(keyOf(1));
    EXPECT_TRUE(opener.open(payloadOf(fits)));
}

}  // namespace
