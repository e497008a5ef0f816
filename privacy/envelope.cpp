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
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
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

    explicit NonceAndData(const unsigned char* counter) {
        std::memcpy(nonce + kNonce - kCounter, counter, kCounter);
        std::memcpy(associated, wire::kEnvelope.data(), wire::kCodeLength);
        std::memcpy(associated + wire::kCodeLength, counter, kCounter);
    }
};

void copyKey(SecretKey& to, const Key32& from) {
    static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == SecretKey::kSize);
    std::memcpy(to.data(), from.data(), SecretKey::kSize);
}

}  // namespace

std::size_t envelopeOverhead() { return kCounter + kTag; }
std::size_t maxSealableMessage() { return wire::kMaxPayload - envelopeOverhead(); }

Sealer::Sealer(const Key32& sendKey) { copyKey(key_, sendKey); }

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
    const NonceAndData n(at);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(at + kCounter, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), n.associated, kAssociated, nullptr, n.nonce, key_.data());
    ++counter_;
    return out;
}

Opener::Opener(const Key32& receiveKey) { copyKey(key_, receiveKey); }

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
    const NonceAndData n(at);
    std::string plain(envelope.size() - kCounter - kTag, '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
                                                   at + kCounter, envelope.size() - kCounter, n.associated, kAssociated,
                                                   n.nonce, key_.data()) != 0 ||
        length != plain.size() || !wire::isSealable(plain)) {
        sodium_memzero(plain.data(), plain.size());
        return refuse();
    }
    ++counter_;
    return plain;
}

}  // namespace plx::privacy
