// Sealing and opening the data messages of a private call (XChaCha20-Poly1305, IETF, or
// AES-256-GCM when both copies agreed it because both processors have the instructions for
// it: a third of the time on a large frame), one key per direction. The counter both sides keep is the nonce: every envelope carries it,
// and an opener takes only the next one, so a replayed, reordered, dropped, cut or forged
// envelope is refused and the opener stays refused (the call ends on it).
//   nonce = zero bytes ‖ counter (8 bytes, big-endian), 24 bytes in all, or 12 for AES-256-GCM
// Layout of the "ENV" payload: wire/envelope_format.h.
#pragma once

#include "privacy/secret.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plx::privacy {

enum class Cipher { XChaCha20Poly1305, Aes256Gcm };
// True when this processor can seal with AES-256-GCM (the copy then offers it).
bool fastCipherAvailable();

// Bytes an envelope adds to the message inside: counter and tag.
std::size_t envelopeOverhead();
// Longest plain message that still fits one "ENV" payload of at most 99999 bytes.
std::size_t maxSealableMessage();

class Sealer {
public:
    explicit Sealer(const Key32& sendKey, Cipher cipher = Cipher::XChaCha20Poly1305);

    // plainMessage is a whole data message without its terminator. Returns the whole "ENV"
    // message (header and payload, no terminator), or "" when the message is too long for
    // one envelope or is not one that an opener would take (wire::isSealable).
    std::string seal(std::string_view plainMessage);
    std::uint64_t sent() const { return counter_; }

private:
    SecretKey key_;
    Cipher cipher_;
    std::uint64_t counter_ = 0;
};

class Opener {
public:
    explicit Opener(const Key32& receiveKey, Cipher cipher = Cipher::XChaCha20Poly1305);

    // The message inside an "ENV" payload, when it is the next one, is untouched, and holds a
    // sealable message; otherwise nothing, now and for every later envelope.
    std::optional<std::string> open(std::string_view envelopePayload);
    bool failed() const { return failed_; }
    std::uint64_t opened() const { return counter_; }

private:
    SecretKey key_;
    Cipher cipher_;
    std::uint64_t counter_ = 0;
    bool failed_ = false;
};

}  // namespace plx::privacy
