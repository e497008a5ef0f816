#include "wire/directory_protocol.h"

#include "wire/wire_format.h"

#include <algorithm>
#include <cstdio>

namespace plx::wire {

namespace {

void appendFields(std::string& out, std::initializer_list<std::string_view> fields) {
    for (std::string_view f : fields) {
        out += f;
        out += ';';
    }
}

std::string fourWide(std::size_t count) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(std::min(count, kMaxListCount)));
    return text;
}

}  // namespace

std::string_view directoryCode(std::string_view message) { return message.substr(0, std::min<std::size_t>(3, message.size())); }

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string loginRequest(const Login& login) {
    std::string out(kLogin);
    out += ';';
    appendFields(out, {login.name, login.email, login.location, login.comment, "1", login.version,
                       login.listed ? "YES" : "NO", "YES"});
    endDirectoryMessage(out);
    return out;
}

std::string noticeRequest() { return std::string(kNoticeRequest) + std::string(kDirectoryTerminator); }
std::string userListRequest() { return std::string(kUserListRequest) + std::string(kDirectoryTerminator); }

std::string emailLookup(std::string_view email) {
    std::string out(kEmailLookup);
    out += ';';
    appendFields(out, {trimBlanks(email)});
    endDirectoryMessage(out);
    return out;
}

std::optional<Login> readLogin(std::string_view message) {
    if (directoryCode(message) != kLogin || countSeparators(message) < 8) return std::nullopt;
    Login login;
    login.name = field(message, 2);
    login.email = trimBlanks(field(message, 3));
    login.location = field(message, 4);
    login.comment = field(message, 5);
    login.version = field(message, 7);
    login.listed = field(message, 8) == "YES";
    return login;
}

std::string textReply(std::string_view code, std::string_view text) {
    std::string out(code);
    out += ';';
    appendFields(out, {text});
    endDirectoryMessage(out);
    return out;
}

std::string emailAnswer(std::string_view email, std::string_view name, std::string_view location,
                        std::string_view address) {
    std::string out(kEmailAnswer);
    out += ';';
    appendFields(out, {email, name, location, address});
    endDirectoryMessage(out);
    return out;
}

std::string userListHead(std::size_t online, std::size_t listed) {
    std::string out(kUserList);
    out += ';';
    appendFields(out, {fourWide(online), fourWide(listed)});
    return out;
}

void appendUserRow(std::string& out, std::string_view name, std::string_view location, std::string_view address,
                   std::string_view comment) {
    appendFields(out, {name, location, address, comment});
}

void appendServerRow(std::string& out, std::string_view host, int port, std::string_view description) {
    appendFields(out, {host, std::to_string(port), description});
}

}  // namespace plx::wire
