#include "chat/chat_send.h"

#include "wire/wire_format.h"

#include <algorithm>

namespace plx {

bool sendChatStep(ChatQueue& queue, DataSender& sender) {
    if (queue.empty()) return true;
    const std::string_view line = queue.front();
    // A line longer than five digits can describe goes out cut to that length.
    const std::string message = wire::dataMessage(wire::kChat, line, std::min(line.size(), wire::kMaxPayload));
    if (sender.send(message) == 0) return false;
    queue.pop();
    return true;
}

}  // namespace plx
