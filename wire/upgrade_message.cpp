#include "wire/upgrade_message.h"

#include <cstdio>
#include <vector>

namespace plx::wire {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
bool readHex(std::string_view text, std::array<std::uint8_t, N>& out) {
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void appendHex(std::string& out, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 15];
    }
}

bool readVersion(std::string_view text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1) return false;
    out = value;
    return true;
}

bool readCaps(std::string_view text, std::uint32_t& out) {
    std::array<std::uint8_t, 4> bytes{};
    if (!readHex(text, bytes)) return false;
    out = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    return true;
}

std::string head(char kind, int version) {
    std::string out(1, kind);
    out += ';';
    out += std::to_string(version);
    return out;
}

void appendCaps(std::string& out, std::uint32_t caps) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(caps >> 24), static_cast<std::uint8_t>(caps >> 16),
                                   static_cast<std::uint8_t>(caps >> 8), static_cast<std::uint8_t>(caps)};
    out += ';';
    appendHex(out, bytes, 4);
}

void appendKey(std::string& out, const Key32& key) {
    out += ';';
    appendHex(out, key.data(), key.size());
}

}  // namespace

std::optional<UpgradeMessage> parseUpgrade(std::string_view payload) {
    if (payload.size() > kMaxUpgradePayload) return std::nullopt;
    for (char c : payload)
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    // At most five fields are read; what follows the fifth is left alone.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 5) {
        const std::size_t semi = payload.find(';', start);
        fields.push_back(payload.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    UpgradeMessage m;
    if (fields[0].size() != 1) return std::nullopt;
    m.kind = fields[0][0];
    const std::size_t needed = m.kind == UpgradeMessage::kReveal ? 3 : 5;
    if (m.kind != UpgradeMessage::kOffer && m.kind != UpgradeMessage::kAnswer && m.kind != UpgradeMessage::kReveal)
        return std::nullopt;
    if (fields.size() < needed || !readVersion(fields[1], m.version)) return std::nullopt;
    if (m.kind == UpgradeMessage::kReveal) {
        if (!readHex(fields[2], m.a)) return std::nullopt;
        return m;
    }
    if (!readCaps(fields[2], m.caps) || !readHex(fields[3], m.a) || !readHex(fields[4], m.b)) return std::nullopt;
    return m;
}

std::string offerPayload(int version, std::uint32_t caps, const Key32& identity, const Key32& commitment) {
    std::string out = head(UpgradeMessage::kOffer, version);
    appendCaps(out, caps);
    appendKey(out, identity);
    appendKey(out, commitment);
    return out;
}

std::string answerPayload(int version, std::uint32_t caps, const Key32& identity, const Key32& ephemeral) {
    std::string out = head(UpgradeMessage::kAnswer, version);
    appendCaps(out, caps);
    appendKey(out, identity);
    appendKey(out, ephemeral);
    return out;
}

std::string revealPayload(int version, const Key32& ephemeral) {
    std::string out = head(UpgradeMessage::kReveal, version);
    appendKey(out, ephemeral);
    return out;
}

std::string upgradePayload(const UpgradeMessage& m) {
    switch (m.kind) {
    case UpgradeMessage::kOffer: return offerPayload(m.version, m.caps, m.a, m.b);
    case UpgradeMessage::kAnswer: return answerPayload(m.version, m.caps, m.a, m.b);
    case UpgradeMessage::kReveal: return revealPayload(m.version, m.a);
    default: return {};
    }
}

std::string upgradeMessage(std::string_view payload) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05zu", payload.size());
    std::string out(kUpgrade);
    out += digits;
    out += payload;
    return out;
}

}  // namespace plx::wire
