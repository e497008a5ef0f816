/*
 * Turns the start and end of a call into resets of the shared media and chat state, and looks up
 * directory users by number.
 */
#include "app/call_events.h"

#include "chat/chat_lines.h"

namespace plx {

void ProgramCallEvents::callUp(CallSide side) {
    state_.media.video.fullFrameRequest = true;
    state_.media.audio.resetSendQueue();
    if (side == CallSide::Calling) state_.chat.reset();
    chat::queueWelcome(state_.chat, state_.settings);
    if (onCallUp_) onCallUp_();
}

void ProgramCallEvents::callDown() {
    state_.media.counters.reset();
    state_.chat.reset();
    state_.media.audio.resetSendQueue();
}

std::function<std::optional<ListedUser>(int)> listedUsers(const DirectoryState& directory) {
    return [&directory](int index) -> std::optional<ListedUser> {
        const auto& users = directory.users;
        // Index 1 is users[0]. With three users, 0, negative numbers and 4 give no entry.
        if (index < 1 || static_cast<std::size_t>(index) > users.size()) return std::nullopt;
        const UserEntry& user = users[static_cast<std::size_t>(index) - 1];
        return ListedUser{user.name, user.location};
    };
}

}  // namespace plx
