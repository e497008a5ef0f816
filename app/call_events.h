// What the rest of the program does when call control reports a call's start or end, and
// how call control sees the directory's user list.
#pragma once

#include "app/program_state.h"
#include "call/call_services.h"

#include <functional>
#include <optional>

namespace plx {

class ProgramCallEvents : public CallEvents {
public:
    explicit ProgramCallEvents(ProgramState& state) : state_(state) {}
    // Told after a call came up: the main tick has work.
    void setOnCallUp(std::function<void()> f) { onCallUp_ = std::move(f); }
    // Media and chat start afresh; the welcome line is queued when the user wants one.
    void callUp(CallSide side) override;
    // Counters and queues are emptied.
    void callDown() override;

private:
    ProgramState& state_;
    std::function<void()> onCallUp_;
};

// Entry `index` (from 1) of the user list, for the status window of a call to it.
std::function<std::optional<ListedUser>(int)> listedUsers(const DirectoryState& directory);

}  // namespace plx
