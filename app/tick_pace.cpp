#include "app/tick_pace.h"

namespace plx {

TickNeed tickNeed(const ProgramState& state) {
    if (hasTickWork(state.call) || hasTickWork(state.media.audio) || hasTickWork(state.chat)) return TickNeed::Every;
    if (hasTickWork(state.media.video)) return TickNeed::Frames;
    return TickNeed::None;
}

void TickPace::settle(TickNeed need) {
    const std::chrono::milliseconds interval =
        need == TickNeed::Every ? kFastTick : need == TickNeed::Frames ? kFrameTick : kSlowTick;
    // Changing the interval restarts the timer: only on a change, so a steady run keeps its beat.
    if (timer_.intervalAsDuration() != interval) timer_.setInterval(interval);
}

bool TickPace::wake() {
    if (fast()) return false;
    timer_.setInterval(kFastTick);
    return true;
}

}  // namespace plx
