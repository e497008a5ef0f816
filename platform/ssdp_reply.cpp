#include "platform/ssdp_reply.h"

#include <cctype>

namespace plx::tcp {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::string ssdpLocation(std::string_view reply) {
    std::size_t end = reply.find('\n');
    const std::string_view status = reply.substr(0, end);
    if (!startsWithNoCase(status, "HTTP/1.") || status.find(" 200") == std::string_view::npos) return {};
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = reply.find('\n', start);
        const std::string_view line = reply.substr(start, end == std::string_view::npos ? end : end - start);
        if (trim(line).empty()) break;  // end of the headers
        if (startsWithNoCase(line, "location:")) return std::string(trim(line.substr(9)));
    }
    return {};
}

bool urlOnHost(std::string_view url, std::string_view host) {
    constexpr std::string_view kScheme = "http://";
    if (host.empty() || !startsWithNoCase(url, kScheme)) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    url.remove_prefix(kScheme.size());
    const std::size_t slash = url.find('/');
    const std::string_view authority = url.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) return false;
    const std::size_t colon = authority.find(':');
    if (authority.substr(0, colon) != host) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace plx::tcp
