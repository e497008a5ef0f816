#include "privacy/pinned_keys.h"

#include "platform/file_replacement.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <unistd.h>

namespace plx::privacy {

namespace {

constexpr std::string_view kVerified = "verified";
constexpr std::string_view kNew = "new";
// Far beyond any user's list; a larger file is not read and not saved over.
constexpr std::size_t kReadLimit = 8 * 1024 * 1024;
constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool needsEscape(unsigned char c) { return c <= ' ' || c == '%' || c == 0x7f; }

std::string escaped(std::string_view peer) {
    std::string out;
    for (char ch : peer) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool unescaped(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else if (needsEscape(c)) {
            return false;
        } else {
            out += text[i];
        }
    }
    return !out.empty();
}

bool readKey(std::string_view text, Key32& key) {
    if (text.size() != 2 * key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

bool readBounded(int fd, std::string& out, files::FileError& error) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = {files::FileError::Step::Read, errno};
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kReadLimit) return false;
    }
}

}  // namespace

std::string PinnedKeys::peerId(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

PinnedKeys PinnedKeys::load(const std::string& path, std::string* error) {
    PinnedKeys keys;
    keys.path_ = path;
    const auto unreadable = [&](const std::string& why) {
        keys.unreadable_ = why;
        if (error) *error = why;
    };
    files::FileError fileError;
    const files::Descriptor fd = files::openRegularForReading(path, fileError);
    if (!fd) {
        if (!(fileError.step == files::FileError::Step::Open && fileError.number == ENOENT))
            unreadable(path + " could not be read: " + fileError.description());
        return keys;
    }
    std::string text;
    if (!readBounded(fd.get(), text, fileError)) {
        unreadable(path + (fileError ? " could not be read: " + fileError.description() : " is too large to be read"));
        return keys;
    }
    std::size_t lineNumber = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        ++lineNumber;
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        Pin pin;
        std::string peer;
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        const std::string_view state =
            second == std::string_view::npos ? std::string_view{} : line.substr(first + 1, second - first - 1);
        const bool read = second != std::string_view::npos && readKey(line.substr(0, first), pin.key) &&
                          (state == kVerified || state == kNew) && unescaped(line.substr(second + 1), peer);
        // A name that is only blanks belongs to nobody: no pin either.
        if (read) peer = peerId(peer);
        if (!read || peer.empty()) {
            if (keys.unreadable_.empty())
                unreadable(path + " line " + std::to_string(lineNumber) + " is not a pinned key; the file is left as it is");
            continue;
        }
        pin.verified = state == kVerified;
        keys.pins_[peer] = pin;
    }
    return keys;
}

// Every entry point takes the peer through peerId() again (it changes nothing the second
// time), so a caller that forgot cannot make one peer two.
PinnedKeys::Check PinnedKeys::check(const std::string& peer, const Key32& key) const {
    const auto it = pins_.find(peerId(peer));
    if (it == pins_.end()) return Check::New;
    return it->second.key == key ? Check::Match : Check::Mismatch;
}

void PinnedKeys::pin(const std::string& peer, const Key32& key) {
    const std::string id = peerId(peer);
    if (id.empty()) return;
    Pin& pin = pins_[id];
    if (pin.key != key) pin = Pin{key, false};
}

void PinnedKeys::markVerified(const std::string& peer, const Key32& key) {
    const std::string id = peerId(peer);
    if (id.empty()) return;
    pins_[id] = Pin{key, true};
}

bool PinnedKeys::verified(const std::string& peer, const Key32& key) const {
    const auto it = pins_.find(peerId(peer));
    return it != pins_.end() && it->second.key == key && it->second.verified;
}

bool PinnedKeys::answeredBefore(const std::string& peer) const { return pins_.count(peerId(peer)) != 0; }

bool PinnedKeys::save(std::string* error) {
    if (!unreadable_.empty()) {
        if (error) *error = unreadable_ + "; not saved over";
        return false;
    }
    std::string text;
    for (const auto& [peer, pin] : pins_) {
        for (std::uint8_t b : pin.key) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        text += ' ';
        text += pin.verified ? kVerified : kNew;
        text += ' ';
        text += escaped(peer);
        text += '\n';
    }
    const files::FileError written = files::replaceWhole(path_, text, files::Permissions::Private);
    if (written) {
        if (error) *error = path_ + " could not be written: " + written.description();
        return false;
    }
    return true;
}

}  // namespace plx::privacy
