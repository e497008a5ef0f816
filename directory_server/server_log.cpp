#include "directory_server/server_log.h"

#include <cstdint>
#include <cstdio>

namespace plx::dirsrv {

namespace {

LogLevel gLevel = LogLevel::info;

std::string& nameStore() {
    static std::string name = "plx-directory-server";
    return name;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::error: return "error";
    case LogLevel::warn: return "warning";
    case LogLevel::info: return "info";
    case LogLevel::debug: return "debug";
    }
    return "";
}

// Length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates,
// nothing past U+10FFFF), with its code point; 0 when there is none.
std::size_t utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80, codePoint = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800, codePoint = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000, codePoint = lead & 0x07;
    else return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

void appendEscaped(std::string& out, std::uint8_t b) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

}  // namespace

void setLogLevel(LogLevel level) { gLevel = level; }

bool parseLogLevel(const std::string& text, LogLevel& level) {
    for (LogLevel l : {LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug}) {
        if (text == levelName(l) || (l == LogLevel::warn && text == "warn")) {
            level = l;
            return true;
        }
    }
    return false;
}

void setProgramName(std::string name) {
    if (!name.empty()) nameStore() = escapeControls(name);
}

const std::string& programName() { return nameStore(); }

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[at]);
        if (b == '\\') {
            out += "\\\\";
            ++at;
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++at;
        } else if (b < 0x80) {
            appendEscaped(out, b);
            ++at;
        } else {
            std::uint32_t codePoint = 0;
            const std::size_t length = utf8Sequence(text, at, codePoint);
            if (length == 0) {
                appendEscaped(out, b);
                ++at;
            } else if (codePoint <= 0x9F) {
                // C1 controls: some terminals take U+009B as the start of a command.
                for (std::size_t i = 0; i < length; ++i) appendEscaped(out, static_cast<std::uint8_t>(text[at + i]));
                at += length;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
        }
    }
    return out;
}

void logLine(LogLevel level, const std::string& text) {
    if (static_cast<int>(level) > static_cast<int>(gLevel)) return;
    const char* tag = level == LogLevel::error ? "error: " : level == LogLevel::warn ? "warning: " : "";
    std::fprintf(stderr, "%s: %s%s\n", nameStore().c_str(), tag, escapeControls(text).c_str());
    std::fflush(stderr);
}

void logUsageError(const std::string& text) {
    const char* name = nameStore().c_str();
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name, escapeControls(text).c_str(), name);
}

}  // namespace plx::dirsrv
