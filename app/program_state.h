// All program-wide state, one struct per subsystem; main() owns the one instance and
// hands each module the parts it needs.
#pragma once

#include "call/call_state.h"
#include "chat/chat_queue.h"
#include "directory/directory_state.h"
#include "media/media_state.h"
#include "core/settings.h"

#include <cstdint>

namespace plx {

struct ShellState {
    bool secondInstance = false;
    std::int16_t startupTicks = 0;
    std::string helpFile = "plx.hlp";
};

struct ProgramState {
    Settings settings;
    ShellState shell;
    CallControlState call;
    MediaState media;
    ChatQueue chat;
    DirectoryState directory;
};

}  // namespace plx
