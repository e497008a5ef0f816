// The pace of tmrMain: every 10 ms while any step of the tick has work, a few times a second
// while none has, so an idle program sleeps. Work that appears between ticks brings the
// fast tick back at once.
#pragma once

#include "app/program_state.h"

#include <QTimer>

#include <chrono>

namespace plx {

inline constexpr std::chrono::milliseconds kFastTick{10};
inline constexpr std::chrono::milliseconds kSlowTick{250};

// Whether any module has work for the tick: a call's data connection, media devices, the
// audio test, queued speech or chat, a running capture source.
bool tickHasWork(const ProgramState& state);

class TickPace {
public:
    explicit TickPace(QTimer& timer) : timer_(timer) {}

    // After each tick: slow when nothing is left to do, fast when there is.
    void settle(bool work);
    // Work appeared between ticks: the next tick comes 10 ms from now. True when the timer
    // was slow (the caller catches up what the fast tick would have done meanwhile).
    bool wake();
    bool fast() const { return timer_.intervalAsDuration() == kFastTick; }

private:
    QTimer& timer_;
};

}  // namespace plx
