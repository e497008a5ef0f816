// The "ENV" data message of a private call: one whole data message of the call sealed inside.
//   payload = counter (8 bytes, big-endian, from 0 in each direction) ‖ ciphertext ‖ tag
// The associated data of the seal is "ENV" ‖ counter. What may go inside: a whole data
// message without its terminator, whose length digits match, and that is neither an
// envelope nor a handshake message.
#pragma once

#include "wire/plx_upgrade.h"

#include <cstddef>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kEnvelope = PLX_CODE_ENVELOPE;
inline constexpr std::size_t kEnvelopeCounterLength = 8;

// Three capital letters or digits, five digits giving exactly the rest's length, and a code
// other than "ENV" and "UPG".
bool isSealable(std::string_view message);

}  // namespace plx::wire
