#include "app/tick_pace.h"

namespace plx {

bool tickHasWork(const ProgramState& state) {
    return hasTickWork(state.call) || hasTickWork(state.media) || hasTickWork(state.chat);
}

void TickPace::settle(bool work) {
    if (work) {
        wake();
        return;
    }
    // Changing the interval restarts the timer: only on a change, so a fast run keeps its beat.
    if (fast()) timer_.setInterval(kSlowTick);
}

bool TickPace::wake() {
    if (fast()) return false;
    timer_.setInterval(kFastTick);
    return true;
}

}  // namespace plx
