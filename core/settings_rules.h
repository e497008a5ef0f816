// The conversions the Options dialog applies between its controls and the settings.
#pragma once

#include "wire/plx_wire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plx::options {

inline constexpr int kDefaultDirectoryPort = PLX_DIRECTORY_PORT;
inline constexpr int kPortCharacters = 4;
inline constexpr std::int16_t kMinAutoDecline = 10;
inline constexpr int kMinNameLength = 3;
inline constexpr int kMinEmailLength = 8;

// The value of the leading number after blanks (optional sign, digits); no digits give 0.
// Kept within 16 bits, the size of every number the dialog stores.
std::int16_t numericValue(std::string_view text);

struct DirectoryAddress {
    std::string host;
    std::int16_t port = kDefaultDirectoryPort;
    bool operator==(const DirectoryAddress&) const = default;
};

// Split at the first ":"; the port is read from at most four characters after it.
// Without a colon the whole text is the host and the port is the default. An IPv6 literal
// goes in brackets: "[2001:db8::1]:2010" (the port read the same way), "[2001:db8::1]".
DirectoryAddress splitDirectoryAddress(std::string_view text);
// "host:port" as the dialog shows it; an IPv6 host in brackets. No host at the default port
// is an empty box, which splits back to the same, so the user is not left to type before ":2010".
std::string joinDirectoryAddress(const std::string& host, std::int16_t port);

// The auto-decline time taken from its text: below the minimum it becomes the minimum.
std::int16_t autoDeclineSeconds(std::string_view text);
// A number with one leading blank when it is not negative (" 20").
std::string standardForm(std::int16_t value);

// Length in characters once leading and trailing blanks are removed.
int trimmedLength(std::string_view utf8);

}  // namespace plx::options
