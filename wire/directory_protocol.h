// The directory protocol, both directions: a three-letter code and ";"-ended fields, closed
// by "<ET>". The program's requests, the server's reading of them and the server's
// replies are all written here; fields are read with field() of wire_format.h.
// No Qt: the directory server builds on this too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kDirectoryTerminator = "<ET>";

// Codes from the program.
inline constexpr std::string_view kLogin = "LGN";
inline constexpr std::string_view kNoticeRequest = "INT";
inline constexpr std::string_view kUserListRequest = "LS1";
inline constexpr std::string_view kEmailLookup = "GEM";
// Codes from the server.
inline constexpr std::string_view kNotice = "INT";
inline constexpr std::string_view kServerMessage = "MSG";
inline constexpr std::string_view kRefusal = "BSY";
inline constexpr std::string_view kServerList = "VCL";
inline constexpr std::string_view kUserList = "LS1";
inline constexpr std::string_view kEmailAnswer = "GER";

inline constexpr std::string_view kUnknownAddress = "0.0.0.0";  // e-mail answer for nobody
inline constexpr std::size_t kUserListHeader = 14;    // "LS1;nnnn;nnnn;"
inline constexpr std::size_t kServerListHeader = 4;   // "VCL;"
inline constexpr std::size_t kMaxListCount = 9999;    // counts are four characters wide

// The first three characters of a message.
std::string_view directoryCode(std::string_view message);
// Without leading and trailing blanks (tabs stay).
std::string trimBlanks(std::string_view text);

// A log-in as the program sends it and the server reads it.
struct Login {
    std::string name, email, location, comment, version;
    bool listed = false;
};

// The program's requests, each with its "<ET>".
std::string loginRequest(const Login& login);     // "LGN;name;email;location;comment;1;version;YES|NO;YES;"
std::string noticeRequest();                      // "INT<ET>"
std::string userListRequest();                    // "LS1<ET>"
std::string emailLookup(std::string_view email);  // "GEM;<trimmed>;<ET>"

// A log-in arrived at the server (without "<ET>"): fewer than eight separators is none.
// The e-mail address comes trimmed; the version is field 7 as sent.
std::optional<Login> readLogin(std::string_view message);

// The server's replies. A text reply is code;text;<ET> (notice, message, refusal).
std::string textReply(std::string_view code, std::string_view text);
std::string emailAnswer(std::string_view email, std::string_view name, std::string_view location,
                        std::string_view address);
// "LS1;" and the two counts four wide (larger counts are written as 9999).
std::string userListHead(std::size_t online, std::size_t listed);
// One row of the user list: name;location;address;comment;
void appendUserRow(std::string& out, std::string_view name, std::string_view location, std::string_view address,
                   std::string_view comment);
// "VCL;" then one group host;port;description; per server.
inline std::string serverListHead() { return std::string(kServerList) + ";"; }
void appendServerRow(std::string& out, std::string_view host, int port, std::string_view description);
inline void endDirectoryMessage(std::string& out) { out += kDirectoryTerminator; }

}  // namespace plx::wire
