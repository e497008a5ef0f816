// The payloads of the "UPG" data message that two Parlix copies exchange when the data
// connection opens. ASCII fields separated by ';', binary ones in hex, so a payload can never
// hold the "<E>" terminator and a plain peer's classifier drops it as an unknown code:
//   offer  (caller): O;<version>;<caps 8 hex>;<caller identity key 64 hex>;<commitment 64 hex>
//   answer (callee): A;<version>;<caps 8 hex>;<callee identity key 64 hex>;<callee ephemeral key 64 hex>
//   reveal (caller): R;<version>;<caller ephemeral key 64 hex>
// Fields after these are ignored (later versions add them). Anything else is no message.
#pragma once

#include "wire/plx_upgrade.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kUpgrade = PLX_CODE_UPGRADE;
inline constexpr int kUpgradeVersion = PLX_UPGRADE_VERSION;
// Longest payload read; a longer one is no message at all.
inline constexpr std::size_t kMaxUpgradePayload = 512;
// Largest version number read (nine digits always fit an int).
inline constexpr int kMaxUpgradeVersion = 999999999;

using Key32 = std::array<std::uint8_t, 32>;

struct UpgradeMessage {
    static constexpr char kOffer = 'O';
    static constexpr char kAnswer = 'A';
    static constexpr char kReveal = 'R';

    char kind = 0;
    int version = 0;       // 1 or more
    std::uint32_t caps = 0;  // 0 in a reveal
    Key32 a{};  // offer, answer: the sender's identity key; reveal: the caller's ephemeral key
    Key32 b{};  // offer: the commitment; answer: the callee's ephemeral key; reveal: zero

    bool operator==(const UpgradeMessage&) const = default;
};

// The fields of a payload, or nothing when it is malformed: unknown kind, missing field, bad
// hex, a field of the wrong length, version 0 or too large, a byte that is not printable
// ASCII, or more than kMaxUpgradePayload bytes.
std::optional<UpgradeMessage> parseUpgrade(std::string_view payload);

std::string offerPayload(int version, std::uint32_t caps, const Key32& identity, const Key32& commitment);
std::string answerPayload(int version, std::uint32_t caps, const Key32& identity, const Key32& ephemeral);
std::string revealPayload(int version, const Key32& ephemeral);
// The payload of any parsed message written again (a reveal's caps and b are not written).
std::string upgradePayload(const UpgradeMessage& message);

// "UPG" + five-digit length + payload, without the terminator.
std::string upgradeMessage(std::string_view payload);

}  // namespace plx::wire
