/*
 * Applies the queue's limit and builds conversation text: prefixes and line ends are added here,
 * and cutLongLines shortens text for display.
 */
#include "chat/chat_lines.h"

#include "wire/wire_format.h"

#include <algorithm>


namespace plx::chat {

// One slot stays free because equal indexes mean empty: with read at 1 and write at 30, next gives
// 1, so 29 lines fill the ring.
bool full(const ChatQueue& queue) { return ChatQueue::next(queue.writeIndex) == queue.readIndex; }

bool queueLine(ChatQueue& queue, std::string line) {
    if (full(queue)) return false;
    queue.queue(std::move(line));
    return true;
}

std::string receivedLine(std::string_view message, std::int32_t expectedLength) {
    std::string out(kTheirs);
    // Both lengths must exceed the 8-byte header, which keeps the unsigned subtraction from
    // wrapping. An expected length of 13 asks for 5 bytes; a 10-byte message yields 2.
    if (expectedLength > static_cast<std::int32_t>(wire::kHeaderLength) && message.size() > wire::kHeaderLength) {
        const std::size_t want = static_cast<std::size_t>(expectedLength) - wire::kHeaderLength;
        out += message.substr(wire::kHeaderLength, want);
    }
    out += kLineEnd;
    return out;
}

std::string cutLongLines(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), std::size_t{4} * kLongestShownLine));
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(begin, end - begin);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        if (line.size() > kLongestShownLine) {
            // Index 2000 exists because the line is longer than that. If a two-byte character
            // starts at 1999, the cut moves back to 1999.
            std::size_t cut = kLongestShownLine;
            // Back to the start of a UTF-8 character, so the cut leaves no broken one.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            out.append(line.substr(0, cut));
            out.append(kCutMarker);
        } else {
            out.append(line);
        }
        if (cr) out += '\r';
        if (lf == std::string_view::npos) break;
        out += '\n';
        begin = lf + 1;
    }
    return out;
}

std::string typedLine(std::string_view text) {
    std::string out(kMine);
    out += text;
    out += kLineEnd;
    return out;
}

void queueWelcome(ChatQueue& queue, const Settings& settings) {
    if (settings.SendWelcome) queueLine(queue, settings.WelcomeMsg);
}

}  // namespace plx::chat
