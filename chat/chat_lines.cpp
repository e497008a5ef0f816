#include "chat/chat_lines.h"

#include "wire/wire_format.h"


namespace plx::chat {

bool full(const ChatQueue& queue) { return ChatQueue::next(queue.writeIndex) == queue.readIndex; }

bool queueLine(ChatQueue& queue, std::string line) {
    if (full(queue)) return false;
    queue.queue(std::move(line));
    return true;
}

std::string receivedLine(std::string_view message, std::int32_t expectedLength) {
    std::string out(kTheirs);
    if (expectedLength > static_cast<std::int32_t>(wire::kHeaderLength) && message.size() > wire::kHeaderLength) {
        const std::size_t want = static_cast<std::size_t>(expectedLength) - wire::kHeaderLength;
        out += message.substr(wire::kHeaderLength, want);
    }
    out += kLineEnd;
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
