// The upgrade payload parser on any bytes: what it takes, written again, reads the same,
// stays within the limit and never holds the data terminator.
#include "wire/upgrade_message.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto parsed = plx::wire::parseUpgrade(payload);
    if (!parsed) return 0;
    if (size > plx::wire::kMaxUpgradePayload) std::abort();
    const std::string again = plx::wire::upgradePayload(*parsed);
    if (again.size() > plx::wire::kMaxUpgradePayload || again.find("<E>") != std::string::npos) std::abort();
    if (plx::wire::parseUpgrade(again) != parsed) std::abort();
    // Nothing longer than what came: the fields read are all in it.
    if (again.size() > size) std::abort();
    return 0;
}
