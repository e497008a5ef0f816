#include "core/settings_rules.h"

#include <QList>
#include <QString>

#include <limits>

namespace plx::options {

std::int16_t numericValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long value = 0;
    constexpr long kLimit = std::numeric_limits<std::int16_t>::max() + 1L;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // The cap of 32768 keeps a long row of digits from overflowing and still lets -32768
        // through: "99999" ends as 32767, "-99999" as -32768.
        if (value > kLimit) value = kLimit;  // saturate; the clamp below finishes it
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int16_t>::max()) value = std::numeric_limits<std::int16_t>::max();
    if (value < std::numeric_limits<std::int16_t>::min()) value = std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(value);
}

DirectoryAddress splitDirectoryAddress(std::string_view text) {
    // "[2001:db8::1]:2010": an IPv6 literal in brackets, since its own colons cannot split.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            std::string host(text.substr(1, close - 1));
            const std::string_view rest = text.substr(close + 1);
            if (rest.empty() || rest.front() != ':') return {std::move(host), kDefaultDirectoryPort};
            // For "[2001:db8::1]:2010" close is 12, so the host is the 11 characters between the
            // brackets and the port is read from "2010". A fifth digit is ignored.
            return {std::move(host), numericValue(rest.substr(1, kPortCharacters))};
        }
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {std::string(text), kDefaultDirectoryPort};
    // A colon with nothing after it gives port 0, not the default.
    return {std::string(text.substr(0, colon)), numericValue(text.substr(colon + 1, kPortCharacters))};
}

std::string joinDirectoryAddress(const std::string& host, std::int16_t port) {
    if (host.empty() && port == kDefaultDirectoryPort) return {};
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::int16_t autoDeclineSeconds(std::string_view text) {
    const std::int16_t value = numericValue(text);
    return value < kMinAutoDecline ? kMinAutoDecline : value;
}

std::string standardForm(std::int16_t value) {
    return (value >= 0 ? " " : "") + std::to_string(value);
}

int trimmedLength(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    // Counted in UCS-4, so a character that takes two UTF-16 units, such as an emoji, counts once.
    return static_cast<int>(text.mid(first, last - first).toUcs4().size());
}

}  // namespace plx::options
