#include "wire/envelope_format.h"

#include "wire/upgrade_message.h"
#include "wire/wire_format.h"

namespace plx::wire {

bool isSealable(std::string_view message) {
    if (message.size() < kHeaderLength || message.size() > kMaxMessage) return false;
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        const char c = message[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    std::size_t length = 0;
    for (std::size_t i = kCodeLength; i < kHeaderLength; ++i) {
        if (message[i] < '0' || message[i] > '9') return false;
        length = length * 10 + static_cast<std::size_t>(message[i] - '0');
    }
    if (length != message.size() - kHeaderLength) return false;
    const std::string_view code = message.substr(0, kCodeLength);
    return code != kEnvelope && code != kUpgrade;
}

}  // namespace plx::wire
