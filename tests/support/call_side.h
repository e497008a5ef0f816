// The state a calling or answering side of the tests holds, and what the shell does when a
// call comes up or goes down, from the feature modules alone: the tests of call/ and
// directory/ need not link the shell. tests/app/call_events_test checks the shell's own.
#pragma once

#include "call/call_services.h"
#include "call/call_state.h"
#include "chat/chat_lines.h"
#include "chat/chat_queue.h"
#include "core/settings.h"
#include "directory/directory_state.h"
#include "media/media_state.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace plx::test {

struct SideState {
    Settings settings;
    CallControlState call;
    MediaState media;
    ChatQueue chat;
    DirectoryState directory;
};

// The same steps as the shell's, so that call control's effects on media and chat show.
class SideCallEvents : public CallEvents {
public:
    explicit SideCallEvents(SideState& state) : state_(state) {}
    void callUp(CallSide side) override {
        state_.media.video.fullFrameRequest = true;
        state_.media.audio.resetSendQueue();
        if (side == CallSide::Calling) state_.chat.reset();
        chat::queueWelcome(state_.chat, state_.settings);
    }
    void callDown() override {
        state_.media.counters.reset();
        state_.chat.reset();
        state_.media.audio.resetSendQueue();
    }

private:
    SideState& state_;
};

inline std::function<std::optional<ListedUser>(int)> listUsers(const DirectoryState& directory) {
    return [&directory](int index) -> std::optional<ListedUser> {
        const auto& users = directory.users;
        if (index < 1 || static_cast<std::size_t>(index) > users.size()) return std::nullopt;
        const UserEntry& user = users[static_cast<std::size_t>(index) - 1];
        return ListedUser{user.name, user.location};
    };
}

}  // namespace plx::test
