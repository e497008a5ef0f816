// Private profile files: "[Section]" headers and "Key=Value" lines, read whole into memory.
#include "platform/profile.h"
#include "platform/log_categories.h"

#include "platform/file_replacement.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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
std::vector<std::string> splitLines(std::string_view rest) {
    std::vector<std::string> lines;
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
std::string oneLine(std::string_view value) {
    std::string line(value);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

// Bytes of the UTF-8 sequence that starts at s[i], or 1 where none starts there.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Keeps at most count characters: a UTF-8 sequence is one character and never split,
// any other byte is one character of its own.
void cutToCharacters(std::string& value, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t kept = 0; at < value.size() && kept < count; ++kept) at += sequenceAt(value, at);
    value.resize(at);
}

}  // namespace

std::string resolve(const std::string& file) {
    if (file.find('/') != std::string::npos) return file;
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when that is unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + '/' + kFolder + '/' + QString::fromStdString(file)).toStdString();
}

Document::Document(const std::string& file) : path_(resolve(file)) {
    files::FileError error;
    files::Descriptor fd = files::openRegularForReading(path_, error);
    std::string all;
    if (fd && files::readAll(fd.get(), all, error)) {
        lines_ = splitLines(all);
        return;
    }
    // Only a missing file is a first run: any other still holds what the user set.
    if (error.step == files::FileError::Step::Open && error.number == ENOENT) return;
    unreadable_ = true;
    if (error.step == files::FileError::Step::NotRegular)
        qCWarning(plxSettings, "parlix: %s is not a regular file: read as empty", path_.c_str());
    else
        qCWarning(plxSettings, "parlix: could not read %s: %s; read as empty, the file is kept as it is",
                  path_.c_str(), error.description().c_str());
}

Document Document::fromText(std::string_view text) {
    Document d;
    d.lines_ = splitLines(text);
    return d;
}

std::string Document::getString(std::string_view section, std::string_view key, std::string_view def,
                                std::size_t size) const {
    if (size == 0) return {};
    std::string value(def);
    bool inSection = false;
    for (const std::string& line : lines_) {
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
    cutToCharacters(value, size - 1);
    return value;
}

void Document::writeString(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry(key);
    entry += '=';
    entry += oneLine(value);

    // Find the section, the key's line in it, and the end of its last non-blank line.
    std::optional<std::size_t> header, keyLine, lastInSection;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = sectionOf(lines_[i])) {
            if (header) break;  // past the end of our section
            if (sameName(*name, section)) {
                header = i;
                lastInSection = i;
            }
            continue;
        }
        if (!header) continue;
        if (!trim(lines_[i]).empty()) lastInSection = i;
        if (const auto k = keyOf(lines_[i]); k && sameName(*k, key)) {
            keyLine = i;
            break;
        }
    }
    // New lines follow the file's line ends: a CRLF file stays CRLF.
    const auto endsCr = [](const std::string& line) { return !line.empty() && line.back() == '\r'; };
    const std::string cr = !lines_.empty() && endsCr(lines_.front()) ? "\r" : "";
    if (keyLine) {
        lines_[*keyLine] = entry + (endsCr(lines_[*keyLine]) ? "\r" : "");
    } else if (header) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastInSection + 1), entry + cr);
    } else {
        lines_.push_back("[" + std::string(section) + "]" + cr);
        lines_.push_back(entry + cr);
    }
}

std::string Document::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

bool Document::save() const {
    // Saving what reading missed would replace every setting in the file with our defaults.
    if (path_.empty() || unreadable_) return false;
    const QString folder = QFileInfo(QString::fromStdString(path_)).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(plxSettings, "parlix: could not save %s: cannot make its folder", path_.c_str());
        return false;
    }
    // Written beside the target and renamed over it: a crash or a full disk leaves the old file whole.
    const files::FileError error = files::replaceWhole(path_, text());
    if (error)
        qCWarning(plxSettings, "parlix: could not save %s: %s; the old file is kept", path_.c_str(),
                  error.description().c_str());
    return !error;
}

std::string getString(const std::string& section, const std::string& key, const std::string& def,
                      std::size_t size, const std::string& file) {
    return Document(file).getString(section, key, def, size);
}

bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file) {
    Document d(file);
    d.writeString(section, key, value);
    return d.save();
}

int removeStaleTemporaries(const std::string& file) {
    const QFileInfo target(QString::fromStdString(resolve(file)));
    // The names a save's temporary file gets: the file's name, a dot and six letters or digits.
    static const QRegularExpression kTemporary(QStringLiteral("^[A-Za-z0-9]{6}$"));
    const QString prefix = target.fileName() + '.';
    int removed = 0;
    QDir dir = target.absoluteDir();
    for (const QString& name : dir.entryList({prefix + "*"}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (kTemporary.match(name.mid(prefix.size())).hasMatch() && dir.remove(name)) ++removed;
    }
    return removed;
}

}  // namespace plx::profile
