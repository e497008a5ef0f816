// One opener with a fixed key fed any envelopes: nothing crashes, an envelope that opens is
// exactly what the sealer makes of its message at that counter, and after the first
// refusal every later envelope is refused.
// Input: envelopes, each preceded by its length (two bytes, big-endian).
#include "privacy/envelope.h"

#include "wire/envelope_format.h"
#include "wire/wire_format.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

plx::privacy::Key32 fixedKey() {
    plx::privacy::Key32 key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const plx::privacy::Key32 key = fixedKey();
    plx::privacy::Opener opener(key);
    plx::privacy::Sealer sealer(key);
    bool refused = false;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        const std::string_view envelope(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
        at += envelope.size();
        const auto opened = opener.open(envelope);
        if (!opened) {
            refused = true;
            if (!opener.failed()) std::abort();
            continue;
        }
        if (refused || !plx::wire::isSealable(*opened)) std::abort();
        // The counter is the nonce: sealing the same message again gives the same bytes.
        const std::string resealed = sealer.seal(*opened);
        if (std::string_view(resealed).substr(plx::wire::kHeaderLength) != envelope) std::abort();
    }
    return 0;
}
