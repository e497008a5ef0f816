#include "privacy/envelope.h"

#include "wire/envelope_format.h"
#include "wire/wire_format.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace plx::privacy {

namespace {

constexpr std::size_t kCounter = wire::kEnvelopeCounterLength;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_aes256gcm_ABYTES == kTag, "both ciphers add the same tag");
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
static_assert(crypto_aead_aes256gcm_NPUBBYTES <= kNonce && crypto_aead_aes256gcm_NPUBBYTES >= kCounter);
constexpr std::size_t kAssociated = wire::kCodeLength + kCounter;

void writeCounter(unsigned char* out, std::uint64_t counter) {
    for (std::size_t i = 0; i < kCounter; ++i) out[i] = static_cast<unsigned char>(counter >> (8 * (kCounter - 1 - i)));
}

std::uint64_t readCounter(const unsigned char* in) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < kCounter; ++i) n = n << 8 | in[i];
    return n;
}

struct NonceAndData {
    unsigned char nonce[kNonce] = {};
    unsigned char associated[kAssociated] = {};

    // The counter ends the nonce of either cipher: the last 8 of 24 bytes, or of the first 12.
    NonceAndData(const unsigned char* counter, Cipher cipher) {
        const std::size_t length = cipher == Cipher::Aes256Gcm ? crypto_aead_aes256gcm_NPUBBYTES : kNonce;
        std::memcpy(nonce + length - kCounter, counter, kCounter);
        std::memcpy(associated, wire::kEnvelope.data(), wire::kCodeLength);
        std::memcpy(associated + wire::kCodeLength, counter, kCounter);
    }
};

void copyKey(SecretKey& to, const Key32& from) {
    static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == SecretKey::kSize);
    static_assert(crypto_aead_aes256gcm_KEYBYTES == SecretKey::kSize);
    std::memcpy(to.data(), from.data(), SecretKey::kSize);
}

void encrypt(Cipher cipher, unsigned char* out, std::string_view plain, const NonceAndData& n, const SecretKey& key) {
    unsigned long long written = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    if (cipher == Cipher::Aes256Gcm)
        crypto_aead_aes256gcm_encrypt(out, &written, in, plain.size(), n.associated, kAssociated, nullptr, n.nonce, key.data());
    else
        crypto_aead_xchacha20poly1305_ietf_encrypt(out, &written, in, plain.size(), n.associated, kAssociated, nullptr,
                                                   n.nonce, key.data());
}

bool decrypt(Cipher cipher, std::string& plain, const unsigned char* in, std::size_t length, const NonceAndData& n,
             const SecretKey& key) {
    unsigned long long written = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const int result =
        cipher == Cipher::Aes256Gcm
            ? crypto_aead_aes256gcm_decrypt(out, &written, nullptr, in, length, n.associated, kAssociated, n.nonce, key.data())
            : crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, in, length, n.associated, kAssociated,
                                                         n.nonce, key.data());
    return result == 0 && written == plain.size();
}

}  // namespace

// The library finds the processor's instructions when it starts.
bool fastCipherAvailable() { return init() && crypto_aead_aes256gcm_is_available() == 1; }

std::size_t envelopeOverhead() { return kCounter + kTag; }
std::size_t maxSealableMessage() { return wire::kMaxPayload - envelopeOverhead(); }

// A processor without the instructions never agrees AES-256-GCM, so it never gets here with it.
Sealer::Sealer(const Key32& sendKey, Cipher cipher) : cipher_(cipher) { copyKey(key_, sendKey); }

std::string Sealer::seal(std::string_view plain) {
    // The last counter is never used, so that the sequence cannot wrap.
    if (plain.size() > maxSealableMessage() || !wire::isSealable(plain) || counter_ == UINT64_MAX) return {};
    const std::size_t payload = kCounter + plain.size() + kTag;
    std::string out;
    wire::startDataMessage(out, wire::kEnvelope, payload);
    const std::size_t header = out.size();
    out.resize(header + payload);
    auto* at = reinterpret_cast<unsigned char*>(out.data() + header);
    writeCounter(at, counter_);
    const NonceAndData n(at, cipher_);
    encrypt(cipher_, at + kCounter, plain, n, key_);
    ++counter_;
    return out;
}

Opener::Opener(const Key32& receiveKey, Cipher cipher) : cipher_(cipher) { copyKey(key_, receiveKey); }

std::optional<std::string> Opener::open(std::string_view envelope) {
    if (failed_) return std::nullopt;
    const auto refuse = [this]() -> std::optional<std::string> {
        failed_ = true;
        sodium_memzero(key_.data(), SecretKey::kSize);
        return std::nullopt;
    };
    if (envelope.size() < kCounter + kTag || envelope.size() > wire::kMaxPayload) return refuse();
    const auto* at = reinterpret_cast<const unsigned char*>(envelope.data());
    if (readCounter(at) != counter_ || counter_ == UINT64_MAX) return refuse();
    const NonceAndData n(at, cipher_);
    std::string plain(envelope.size() - kCounter - kTag, '\0');
    if (!decrypt(cipher_, plain, at + kCounter, envelope.size() - kCounter, n, key_) || !wire::isSealable(plain)) {
        sodium_memzero(plain.data(), plain.size());
        return refuse();
    }
    ++counter_;
    return plain;
}

}  // namespace plx::privacy
