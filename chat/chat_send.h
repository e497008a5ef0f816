// The chat step of the main timer's tick: at most one queued line goes out.
#pragma once

#include "core/ports.h"
#include "chat/chat_queue.h"

namespace plx {

// Sends the next waiting line as a chat message. False when the sender took nothing:
// the line stays queued for the next tick and the rest of this tick is skipped.
bool sendChatStep(ChatQueue& queue, DataSender& sender);

}  // namespace plx
