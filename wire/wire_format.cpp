#include "wire/wire_format.h"
#include "wire/plx_upgrade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace plx::wire {

std::size_t countSeparators(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ';'));
}

std::int16_t separatorCount(std::string_view text) { return static_cast<std::int16_t>(countSeparators(text)); }

// Cuts n - 1 leading fields off the view, then copies up to the next separator. For "RQC;Ann" and
// n = 4 the first cut leaves "Ann", the second finds no separator, and "Ann" is returned.
std::string field(std::string_view text, int n) {
    for (int i = 1; i < n; ++i) {
        const auto pos = text.find(';');
        if (pos == std::string_view::npos) break;  // nothing more to remove: stays unchanged
        text.remove_prefix(pos + 1);
    }
    if (text.empty()) return {};
    const auto pos = text.find(';');
    return std::string(pos == std::string_view::npos ? text : text.substr(0, pos));
}

FieldList::FieldList(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) {
            parts_.push_back(text.substr(start));
            break;
        }
        parts_.push_back(text.substr(start, semi - start));
        start = semi + 1;
    }
}

std::string FieldList::operator[](int n) const {
    if (n < 1) n = 1;
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(n), parts_.size()) - 1;
    return std::string(parts_[i]);
}

std::string timeOfDay(int hour, int minute) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", hour, minute);
    return buf;
}

std::string timeOfDayNow() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct instead of a static buffer shared between threads.
    std::tm local{};
    localtime_r(&now, &local);
    return timeOfDay(local.tm_hour, local.tm_min);
}

namespace {
std::string joined(std::string_view code, std::initializer_list<std::string_view> fields) {
    std::string out(code);
    for (auto f : fields) {
        out += ';';
        out += f;
    }
    // The closing separator lets field() return "" past the last field: in "RRS;YES;" field 2 is
    // "YES" and field 3 is empty.
    if (fields.size() > 0) out += ';';
    return out;
}
}  // namespace

std::string callRequest(std::string_view name, std::string_view location, std::string_view time) {
    return joined(kCallRequest, {name, location, time});
}

std::string acceptFull(std::string_view name, std::string_view location, std::string_view time) {
    return joined(kResponse, {"YES", name, location, time});
}

std::string acceptShort() { return joined(kResponse, {"YES"}); }
std::string refusal() { return joined(kResponse, {"NO"}); }
std::string busy() { return std::string(kBusy); }

// Does not reject anything: a bare "BSY" has no separators, so name, location and time all come
// out as "BSY". Check the code and separator count before using the fields.
ParsedRequest parseControl(std::string_view text) {
    ParsedRequest r;
    r.code = std::string(text.substr(0, std::min(text.size(), kCodeLength)));
    r.separators = separatorCount(text);
    r.name = field(text, 2);
    r.location = field(text, 3);
    r.time = field(text, 4);
    return r;
}

std::string dataMessage(std::string_view code, std::string_view payload) {
    return dataMessage(code, payload, payload.size());
}

void startDataMessage(std::string& out, std::string_view code, std::size_t payloadLength) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05zu", payloadLength);
    out.assign(code);
    out += digits;
}

void endDataMessage(std::string& out) { out += kDataTerminator; }

std::string dataMessage(std::string_view code, std::string_view payload, std::size_t length) {
    payload = payload.substr(0, std::min(length, payload.size()));
    if (payload.size() > kMaxPayload) return {};
    std::string out;
    out.reserve(code.size() + 5 + payload.size() + kDataTerminator.size());
    startDataMessage(out, code, payload.size());
    out += payload;
    endDataMessage(out);
    return out;
}

// Parses sign, digits and fraction by hand from at most five characters after the code; a shorter
// buffer gives fewer. "AUD-12.5" reads as -12, so callers must expect negative results.
std::int32_t readLengthField(std::string_view buffer) {
    if (buffer.size() <= kCodeLength) return 0;
    std::string_view f = buffer.substr(kCodeLength, 5);
    std::size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    double value = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') value = value * 10 + (f[i++] - '0');
    if (i < f.size() && f[i] == '.') {
        double scale = 0.1;
        for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i, scale /= 10) value += (f[i] - '0') * scale;
    }
    // At most five characters: the value always fits 32 bits.
    const auto rounded = static_cast<std::int32_t>(std::nearbyint(value));
    return negative ? -rounded : rounded;
}

bool hasValidHeader(std::string_view buffer) {
    if (buffer.size() < kHeaderLength) return false;
    // The larger picture's code is the one with a digit.
    const bool sharpCode = buffer.substr(0, kCodeLength) == PLX_CODE_SHARP_VIDEO;
    for (std::size_t i = 0; i < kCodeLength && !sharpCode; ++i) {
        const char c = buffer[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    for (std::size_t i = kCodeLength; i < kHeaderLength; ++i)
        if (buffer[i] < '0' || buffer[i] > '9') return false;
    return true;
}

}  // namespace plx::wire
