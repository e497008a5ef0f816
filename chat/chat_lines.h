// The chat queue's rules and the texts of the conversation, apart from the window.
#pragma once

#include "chat/chat_queue.h"
#include "core/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plx::chat {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kMine = "(me): ";
inline constexpr std::string_view kTheirs = "(you): ";

// The conversation shows at most this many lines (older ones leave the view) and at most
// this many bytes of a line; a longer line is shown cut, ending with the marker. A peer may
// send lines of up to 99,999 characters: laying those out would stall the window.
inline constexpr int kKeptLines = 1000;
inline constexpr std::size_t kLongestShownLine = 2000;
inline constexpr std::string_view kCutMarker = " [...]";

// The text as the conversation shows it: every line longer than kLongestShownLine cut at
// a character boundary with the marker after it; line ends stay as they are.
std::string cutLongLines(std::string_view text);

// Queues a line to send. A full queue (29 lines waiting) takes no more: the line is
// refused rather than letting the write index catch up and drop the waiting ones.
bool queueLine(ChatQueue& queue, std::string line);
bool full(const ChatQueue& queue);

// "(you): " + the payload of a received chat message + CR LF; the payload is the
// expectedLength - 8 bytes after the length field, cut to what the message holds.
std::string receivedLine(std::string_view message, std::int32_t expectedLength);
std::string typedLine(std::string_view text);

// The welcome line opens a call when the user wants one.
void queueWelcome(ChatQueue& queue, const Settings& settings);

}  // namespace plx::chat
