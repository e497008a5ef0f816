#include "directory/directory_messages.h"

#include "core/version.h"
#include "wire/wire_format.h"

#include <algorithm>
#include <limits>

namespace plx::dir {

namespace {

// A user takes four fields (name, location, address, comment), a directory three (host, port,
// description).
constexpr int kUserGroup = 4;
constexpr int kDirectoryGroup = 3;

// substr throws when the start lies past the end, so a message shorter than its header gives an
// empty text here.
std::string_view dropFront(std::string_view text, std::size_t count) {
    return count >= text.size() ? std::string_view{} : text.substr(count);
}

}  // namespace

std::string loginMessage(const std::string& name, const std::string& email, const std::string& location,
                         const std::string& comment, bool showOnList) {
    return wire::loginRequest({name, email, location, comment, kVersionLabel, showOnList});
}

long long leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Saturate instead of overflowing: a server may send any number of digits.
    constexpr long long kSaturated = 999'999'999'999'999'999;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The test comes before the multiplication, so the product cannot overflow: seventeen
        // nines followed by one more digit give kSaturated, and further digits leave it there.
        value = value >= kSaturated / 10 ? kSaturated : value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// The cast undoes the signed storage: a stored -1 is shown as port 65535.
std::string directoryLine(const DirectoryEntry& entry) {
    return entry.host + ":" + std::to_string(static_cast<std::uint16_t>(entry.port)) + "  (" + entry.description + ")";
}

ServerMessage parseServerMessage(std::string_view message) {
    ServerMessage out;
    const std::string_view code = wire::directoryCode(message);
    const int count = wire::separatorCount(message);

    if (code == wire::kNotice || code == wire::kServerMessage || code == wire::kRefusal) {
        out.kind = code == wire::kRefusal ? ServerMessage::Kind::Refusal : ServerMessage::Kind::Notice;
        out.text = wire::field(message, 2);
    } else if (code == wire::kServerList) {
        out.kind = ServerMessage::Kind::DirectoryList;
        const wire::FieldList list(dropFront(message, wire::kServerListHeader));
        const int n = count - 1;
        for (int k = 1; k <= n && out.directories.size() < kMaxDirectories; k += kDirectoryGroup) {
            const long long port = leadingNumber(list[k + 1]);
            if (port < 0 || port > std::numeric_limits<std::uint16_t>::max()) continue;  // not a port
            // The table keeps 16 bits; directoryLine reads them back unsigned.
            out.directories.push_back(
                {list[k], static_cast<std::int16_t>(static_cast<std::uint16_t>(port)), list[k + 2]});
        }
    } else if (code == wire::kUserList) {
        out.kind = ServerMessage::Kind::UserList;
        out.online = leadingNumber(wire::field(message, 2));
        out.listed = leadingNumber(wire::field(message, 3));
        const wire::FieldList list(dropFront(message, wire::kUserListHeader));
        const int n = count - 3;
        for (int k = 1; k <= n && out.users.size() < kMaxUsers; k += kUserGroup) {
            out.users.push_back({list[k], list[k + 1], list[k + 2], list[k + 3]});
        }
    } else if (code == wire::kEmailAnswer) {
        out.kind = ServerMessage::Kind::EmailAnswer;
        out.name = wire::field(message, 3);
        out.location = wire::field(message, 4);
        out.address = wire::field(message, 5);
    }
    return out;
}

}  // namespace plx::dir
