// The pace of tmrMain: every 10 ms while any step of the tick has work, at the pace of the
// frames while only a capture source feeds Self View, and a few times a second while nothing
// has work, so an idle program sleeps. Work that appears between ticks brings the fast
// tick back at once.
#pragma once

#include "app/program_state.h"

#include <QTimer>

#include <chrono>

namespace plx {

inline constexpr std::chrono::milliseconds kFastTick{10};
// Twice a frame of a 15 fps source: each frame reaches Self View within half a frame.
inline constexpr std::chrono::milliseconds kFrameTick{33};
inline constexpr std::chrono::milliseconds kSlowTick{250};

enum class TickNeed {
    None,    // no step has work
    Frames,  // only a capture source runs, no call: the preview follows its frames
    Every,   // a call, a sound device, the audio test or queued chat: every 10 ms
};

// What the modules have for the tick: a call's data connection, media devices, the audio
// test, queued chat, a running capture source.
TickNeed tickNeed(const ProgramState& state);

class TickPace {
public:
    explicit TickPace(QTimer& timer) : timer_(timer) {}

    // After each tick: the interval for what is left to do.
    void settle(TickNeed need);
    // Work appeared between ticks: the next tick comes 10 ms from now. True when the timer
    // was slower (the caller catches up what the fast tick would have done meanwhile).
    bool wake();
    bool fast() const { return timer_.intervalAsDuration() == kFastTick; }

private:
    QTimer& timer_;
};

}  // namespace plx
