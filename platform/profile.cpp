// Private profile files: "[Section]" headers and "Key=Value" lines.
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

namespace plx::profile {

namespace {

constexpr const char* kFolder = "parlix";

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The section named by a header line, or nothing when the line is no header.
std::optional<std::string_view> sectionOf(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing for comments, blanks and other lines.
std::optional<std::string_view> keyOf(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(line.substr(0, eq));
}

// Lines without their '\n'; a '\r' before it stays part of the line.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return lines;
    const QByteArray all = file.readAll();
    std::string_view rest(all.constData(), static_cast<std::size_t>(all.size()));
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            lines.emplace_back(rest);
            break;
        }
        lines.emplace_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

// A line break inside a value would turn the rest of it into lines of their own.
std::string oneLine(std::string value) {
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return value;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Cuts to at most size bytes; a UTF-8 text is not cut inside a character.
void cutTo(std::string& value, std::size_t size) {
    if (value.size() <= size) return;
    std::size_t at = size;
    if (isUtf8(value)) {
        while (at > 0 && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
    }
    value.resize(at);
}

}  // namespace

std::string resolve(const std::string& file) {
    if (file.find('/') != std::string::npos) return file;
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when that is unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + '/' + kFolder + '/' + QString::fromStdString(file)).toStdString();
}

std::string getString(const std::string& section, const std::string& key, const std::string& def,
                      std::size_t size, const std::string& file) {
    if (size == 0) return {};
    const std::vector<std::string> lines = readLines(resolve(file));
    std::string value = def;
    bool inSection = false;
    for (const std::string& line : lines) {
        if (const auto name = sectionOf(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (const auto k = keyOf(line); k && sameName(*k, key)) {
            std::string_view v = std::string_view(line).substr(line.find('=') + 1);
            if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
            value = std::string(v);
            break;
        }
    }
    cutTo(value, size - 1);
    return value;
}

bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file) {
    const std::string path = resolve(file);
    std::vector<std::string> lines = readLines(path);
    const std::string entry = key + "=" + oneLine(value);

    // Find the section, the key's line in it, and the end of its last non-blank line.
    std::optional<std::size_t> header, keyLine, lastInSection;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (header) break;  // past the end of our section
            if (sameName(*name, section)) {
                header = i;
                lastInSection = i;
            }
            continue;
        }
        if (!header) continue;
        if (!trim(lines[i]).empty()) lastInSection = i;
        if (const auto k = keyOf(lines[i]); k && sameName(*k, key)) {
            keyLine = i;
            break;
        }
    }
    // New lines follow the file's line ends: a CRLF file stays CRLF.
    const auto endsCr = [](const std::string& line) { return !line.empty() && line.back() == '\r'; };
    const std::string cr = !lines.empty() && endsCr(lines.front()) ? "\r" : "";
    if (keyLine) {
        lines[*keyLine] = entry + (endsCr(lines[*keyLine]) ? "\r" : "");
    } else if (header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastInSection + 1), entry + cr);
    } else {
        lines.push_back("[" + section + "]" + cr);
        lines.push_back(entry + cr);
    }

    QByteArray out;
    for (const std::string& line : lines) {
        out.append(line.data(), static_cast<qsizetype>(line.size()));
        out.append('\n');
    }

    const QString target = QString::fromStdString(path);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    // Written beside the target and renamed over it: a crash leaves the old file whole.
    QSaveFile save(target);
    if (!save.open(QIODevice::WriteOnly)) return false;
    if (save.write(out) != out.size()) {
        save.cancelWriting();
        return false;
    }
    return save.commit();
}

}  // namespace plx::profile
