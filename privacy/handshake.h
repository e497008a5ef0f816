// The key exchange of a private call, carried by the "UPG" messages:
//   caller → offer  (version, caps, identity key s_c, commitment = H(label ‖ e_c))
//   callee → answer (version, caps, identity key s_e, ephemeral key e_e)
//   caller → reveal (e_c); the callee checks it against the commitment
// The caller is bound to e_c before it sees e_e, so a man in the middle cannot search for
// keys that give both sides the same short code. Both sides then hash the transcript T
// (every field of the three messages) and derive
//   keys = BLAKE2b-512(label ‖ DH(e_c,e_e) ‖ DH(s_c,e_e) ‖ DH(e_c,s_e) ‖ T)
// caller→callee first, callee→caller second; the six-digit code comes from T alone.
#pragma once

#include "privacy/identity_key.h"
#include "privacy/secret.h"
#include "wire/upgrade_message.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plx::privacy {

enum class Role { Caller, Callee };

class Handshake {
public:
    // The identity's keys are copied: the handshake may outlive the object.
    Handshake(Role role, const IdentityKey& identity, std::uint32_t offeredCaps);
    ~Handshake();
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

    // Caller: the payload of the offer (the same on every call); "" for a callee.
    std::string offer();
    // Caller: takes the callee's answer and completes; the payload of the reveal to send, or
    // nothing (then the handshake has failed) for a malformed answer, a callee role, or a
    // key exchange that gives nothing.
    std::optional<std::string> reveal(const wire::UpgradeMessage& answer);
    // Callee: the payload of the answer to an offer, or nothing (failed).
    std::optional<std::string> answer(const wire::UpgradeMessage& offer);
    // Callee: checks the reveal against the offer's commitment and completes; false (failed)
    // when it does not match.
    bool acceptReveal(const wire::UpgradeMessage& reveal);

    bool complete() const { return state_ == State::Complete; }
    bool failed() const { return state_ == State::Failed; }
    Role role() const { return role_; }

    // Only meaningful once complete.
    std::uint32_t agreedCaps() const { return ownCaps_ & peerCaps_; }
    int version() const { return version_; }
    const Key32& peerIdentity() const { return peerIdentity_; }
    // "123 456": equal on both sides exactly when no key was replaced on the way.
    std::string code() const;
    SessionKeys keys() const;

private:
    enum class State { Start, Sent, Complete, Failed };

    bool finish(const Key32& callerEphemeral, const Key32& calleeEphemeral);
    void fail();

    Role role_;
    State state_ = State::Start;
    SecretKey identitySecret_;
    Key32 identityPublic_{};
    SecretKey ephemeralSecret_;
    Key32 ephemeralPublic_{};
    std::uint32_t ownCaps_ = 0;
    std::uint32_t peerCaps_ = 0;
    int offeredVersion_ = 0;  // what the offer said
    int version_ = 0;         // what both use
    Key32 callerIdentity_{};
    Key32 calleeIdentity_{};
    Key32 commitment_{};
    Key32 peerIdentity_{};
    Key32 peerEphemeral_{};  // the callee's, on the caller's side
    std::uint32_t callerCaps_ = 0;
    std::uint32_t calleeCaps_ = 0;
    Key32 transcript_{};
    SessionKeys keys_;
};

// BLAKE2b-256 of the commitment label and an ephemeral public key.
Key32 commitmentOf(const Key32& ephemeralPublic);

}  // namespace plx::privacy
