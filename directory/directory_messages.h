// Texts of the directory protocol and the parsing of what the server sends, kept free of
// sockets so the parser can be tested and fuzzed on its own.
#pragma once

#include "directory/directory_state.h"
#include "wire/directory_protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plx::dir {

// What the program sends; the log-in carries this program's version label.
std::string loginMessage(const std::string& name, const std::string& email, const std::string& location,
                         const std::string& comment, bool showOnList);
using wire::emailLookup;
using wire::noticeRequest;
using wire::trimBlanks;
using wire::userListRequest;

// A decimal number at the start of a text after leading blanks; no digits give 0.
long long leadingNumber(std::string_view text);

// One message from the server, as delivered without its terminator.
struct ServerMessage {
    enum class Kind { Unknown, Notice, Refusal, DirectoryList, UserList, EmailAnswer };
    Kind kind = Kind::Unknown;
    std::string text;                      // notice or refusal text (field 2)
    long long online = 0, listed = 0;      // user list counts
    std::vector<UserEntry> users;          // at most kMaxUsers
    std::vector<DirectoryEntry> directories;  // at most kMaxDirectories
    std::string name, location, address;   // e-mail answer
};

ServerMessage parseServerMessage(std::string_view message);

// The line of the directory box for a server: host + ":" + port + "  (" + description + ")".
std::string directoryLine(const DirectoryEntry& entry);

}  // namespace plx::dir
