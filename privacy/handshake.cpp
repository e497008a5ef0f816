#include "privacy/handshake.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace plx::privacy {

namespace {

constexpr std::string_view kCommitLabel = "parlix commit 1";
constexpr std::string_view kTranscriptLabel = "parlix transcript 1";
constexpr std::string_view kKeysLabel = "parlix keys 1";
constexpr std::string_view kCodeLabel = "parlix code 1";
constexpr std::uint32_t kCodeRange = 1000000;

class Hash {
public:
    explicit Hash(std::size_t length) : length_(length) { crypto_generichash_init(&state_, nullptr, 0, length); }
    ~Hash() { sodium_memzero(&state_, sizeof state_); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    Hash& add(std::string_view text) {
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return *this;
    }
    Hash& add(const unsigned char* bytes, std::size_t size) {
        crypto_generichash_update(&state_, bytes, size);
        return *this;
    }
    Hash& add(const Key32& key) { return add(key.data(), key.size()); }
    Hash& add(std::uint32_t n) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                        static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
        return add(bytes, 4);
    }
    void finish(unsigned char* out) { crypto_generichash_final(&state_, out, length_); }

private:
    crypto_generichash_state state_;
    std::size_t length_;
};

// A fresh ephemeral key pair.
void makeKeyPair(SecretKey& secret, Key32& pub) {
    do {
        randombytes_buf(secret.data(), SecretKey::kSize);
    } while (crypto_scalarmult_base(pub.data(), secret.data()) != 0);
}

}  // namespace

Key32 commitmentOf(const Key32& ephemeralPublic) {
    Key32 out{};
    Hash(out.size()).add(kCommitLabel).add(ephemeralPublic).finish(out.data());
    return out;
}

Handshake::Handshake(Role role, const IdentityKey& identity, std::uint32_t offeredCaps)
    : role_(role), identitySecret_(identity.secretKey()), identityPublic_(identity.publicKey()),
      ownCaps_(offeredCaps) {
    makeKeyPair(ephemeralSecret_, ephemeralPublic_);
}

Handshake::~Handshake() { fail(); }

void Handshake::fail() {
    state_ = State::Failed;
    sodium_memzero(identitySecret_.data(), SecretKey::kSize);
    sodium_memzero(ephemeralSecret_.data(), SecretKey::kSize);
    wipe(keys_.send);
    wipe(keys_.receive);
}

std::string Handshake::offer() {
    if (role_ != Role::Caller || state_ == State::Failed || state_ == State::Complete) return {};
    state_ = State::Sent;
    callerIdentity_ = identityPublic_;
    callerCaps_ = ownCaps_;
    commitment_ = commitmentOf(ephemeralPublic_);
    return wire::offerPayload(wire::kUpgradeVersion, ownCaps_, identityPublic_, commitment_);
}

std::optional<std::string> Handshake::reveal(const wire::UpgradeMessage& answer) {
    if (role_ != Role::Caller || state_ != State::Sent) {
        fail();
        return std::nullopt;
    }
    // The callee answers with the lower of the two versions, never a higher one.
    if (answer.kind != wire::UpgradeMessage::kAnswer || answer.version < 1 || answer.version > wire::kUpgradeVersion) {
        fail();
        return std::nullopt;
    }
    version_ = answer.version;
    offeredVersion_ = wire::kUpgradeVersion;
    calleeIdentity_ = answer.a;
    calleeCaps_ = answer.caps;
    peerCaps_ = answer.caps;
    peerIdentity_ = answer.a;
    peerEphemeral_ = answer.b;
    if (!finish(ephemeralPublic_, answer.b)) return std::nullopt;
    return wire::revealPayload(version_, ephemeralPublic_);
}

std::optional<std::string> Handshake::answer(const wire::UpgradeMessage& offer) {
    if (role_ != Role::Callee || state_ != State::Start || offer.kind != wire::UpgradeMessage::kOffer ||
        offer.version < 1) {
        fail();
        return std::nullopt;
    }
    state_ = State::Sent;
    offeredVersion_ = offer.version;
    version_ = std::min(offer.version, wire::kUpgradeVersion);
    callerIdentity_ = offer.a;
    callerCaps_ = offer.caps;
    peerCaps_ = offer.caps;
    peerIdentity_ = offer.a;
    commitment_ = offer.b;
    calleeIdentity_ = identityPublic_;
    calleeCaps_ = ownCaps_;
    return wire::answerPayload(version_, ownCaps_, identityPublic_, ephemeralPublic_);
}

bool Handshake::acceptReveal(const wire::UpgradeMessage& reveal) {
    if (role_ != Role::Callee || state_ != State::Sent || reveal.kind != wire::UpgradeMessage::kReveal ||
        reveal.version != version_) {
        fail();
        return false;
    }
    const Key32 expected = commitmentOf(reveal.a);
    if (sodium_memcmp(expected.data(), commitment_.data(), expected.size()) != 0) {
        fail();
        return false;
    }
    return finish(reveal.a, ephemeralPublic_);
}

bool Handshake::finish(const Key32& callerEphemeral, const Key32& calleeEphemeral) {
    Hash transcript(transcript_.size());
    transcript.add(kTranscriptLabel)
        .add(static_cast<std::uint32_t>(offeredVersion_))
        .add(static_cast<std::uint32_t>(version_))
        .add(callerCaps_)
        .add(callerIdentity_)
        .add(commitment_)
        .add(calleeCaps_)
        .add(calleeIdentity_)
        .add(calleeEphemeral)
        .add(callerEphemeral)
        .finish(transcript_.data());

    // DH(e_c,e_e), DH(s_c,e_e), DH(e_c,s_e), each side from its own secrets. A peer's key
    // of small order gives an all-zero result, which crypto_scalarmult refuses.
    unsigned char shared[3 * SecretKey::kSize];
    int bad = 0;
    if (role_ == Role::Caller) {
        bad |= crypto_scalarmult(shared, ephemeralSecret_.data(), calleeEphemeral.data());
        bad |= crypto_scalarmult(shared + 32, identitySecret_.data(), calleeEphemeral.data());
        bad |= crypto_scalarmult(shared + 64, ephemeralSecret_.data(), calleeIdentity_.data());
    } else {
        bad |= crypto_scalarmult(shared, ephemeralSecret_.data(), callerEphemeral.data());
        bad |= crypto_scalarmult(shared + 32, ephemeralSecret_.data(), callerIdentity_.data());
        bad |= crypto_scalarmult(shared + 64, identitySecret_.data(), callerEphemeral.data());
    }
    unsigned char derived[64];
    Hash(sizeof derived).add(kKeysLabel).add(shared, sizeof shared).add(transcript_).finish(derived);
    sodium_memzero(shared, sizeof shared);
    const unsigned char* callerToCallee = derived;
    const unsigned char* calleeToCaller = derived + 32;
    std::copy_n(role_ == Role::Caller ? callerToCallee : calleeToCaller, 32, keys_.send.begin());
    std::copy_n(role_ == Role::Caller ? calleeToCaller : callerToCallee, 32, keys_.receive.begin());
    sodium_memzero(derived, sizeof derived);
    if (bad != 0) {
        fail();
        return false;
    }
    // The secrets have done their work.
    sodium_memzero(identitySecret_.data(), SecretKey::kSize);
    sodium_memzero(ephemeralSecret_.data(), SecretKey::kSize);
    state_ = State::Complete;
    return true;
}

std::string Handshake::code() const {
    if (state_ != State::Complete) return {};
    unsigned char digest[8];
    Hash(sizeof digest).add(kCodeLabel).add(transcript_).finish(digest);
    std::uint64_t n = 0;
    for (unsigned char byte : digest) n = n << 8 | byte;
    const unsigned value = static_cast<unsigned>(n % kCodeRange);
    char text[16];
    std::snprintf(text, sizeof text, "%03u %03u", value / 1000, value % 1000);
    return text;
}

SessionKeys Handshake::keys() const {
    if (state_ != State::Complete) return {};
    return keys_;
}

}  // namespace plx::privacy
