#include "wire/shared_directory_format.h"

namespace plx::wire {

std::string encodeUser(const SharedUser& u) {
    std::string out = std::to_string(u.stamp) + (u.listed ? "|1|" : "|0|");
    for (const std::string* f : {&u.name, &u.email, &u.location, &u.comment, &u.address}) {
        out += std::to_string(f->size());
        out += ':';
        out += *f;
    }
    return out;
}

bool decodeUser(std::string_view text, SharedUser& u) {
    auto number = [&](std::int64_t& value, char end) {
        value = 0;
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && text[i] == '-') negative = true, ++i;
        const std::size_t digitsFrom = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsFrom < 18) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == digitsFrom || i >= text.size() || text[i] != end) return false;
        if (negative) value = -value;
        text.remove_prefix(i + 1);
        return true;
    };
    SharedUser out;
    std::int64_t listed = 0;
    if (!number(out.stamp, '|') || !number(listed, '|')) return false;
    out.listed = listed == 1;
    for (std::string* f : {&out.name, &out.email, &out.location, &out.comment, &out.address}) {
        std::int64_t length = 0;
        // Some room over the field bound, for an instance that keeps longer fields.
        if (!number(length, ':') || length < 0 || static_cast<std::uint64_t>(length) > text.size() ||
            static_cast<std::size_t>(length) > kMaxUserField + 64) {
            return false;
        }
        *f = std::string(text.substr(0, static_cast<std::size_t>(length)));
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    if (!text.empty()) return false;
    u = std::move(out);
    return true;
}

std::optional<int> readUserId(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int id = 0;
    for (char c : text) id = id * 10 + (c - '0');
    return id;
}

std::string publishedEvent(std::string_view instance) { return kPublishedEvent + std::string(instance); }
std::string stoppedEvent(std::string_view instance) { return kStoppedEvent + std::string(instance); }

std::string userPutEvent(std::string_view instance, int id, std::string_view userText) {
    return kUserPutEvent + std::string(instance) + "\n" + std::to_string(id) + "\n" + std::string(userText);
}

std::string userRemovedEvent(std::string_view instance, int id) {
    return kUserRemovedEvent + std::string(instance) + "\n" + std::to_string(id);
}

std::optional<SharedEvent> readSharedEvent(std::string_view payload) {
    if (payload.size() < 2) return std::nullopt;
    SharedEvent event;
    event.kind = payload[0];
    const auto nl = payload.find('\n');
    event.instance = payload.substr(1, nl == std::string_view::npos ? std::string_view::npos : nl - 1);
    if (nl == std::string_view::npos) return event;
    const auto nl2 = payload.find('\n', nl + 1);
    event.id = readUserId(payload.substr(nl + 1, nl2 == std::string_view::npos ? std::string_view::npos : nl2 - nl - 1));
    if (nl2 != std::string_view::npos) event.user = payload.substr(nl2 + 1);
    return event;
}

}  // namespace plx::wire
