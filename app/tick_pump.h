// The steps of one tick of the 10 ms main timer, in their fixed order. Each step belongs
// to the module that owns it; an unset step is skipped.
#pragma once

#include <functional>

namespace plx {

struct TickSteps {
    std::function<void()> selfViewFollow;  // Self View follows the main window
    std::function<void()> playbackState;   // playback state and speaker lamp
    std::function<void()> capturedRate;    // captured-frame rate read-out
    std::function<void()> audioCapture;    // one recorded block
    std::function<void()> videoGrab;       // ask the engine for a new frame
    std::function<void()> idleDeadlines;   // no call: push the 1 s and 10 s deadlines forward
    // Only while a call's data connection is open:
    std::function<void()> playback;        // hand the playback queue to the library
    std::function<void()> callDuration;    // call-duration second
    std::function<void()> rates;           // rate read-outs
    std::function<bool()> chatSend;        // false: a line could not be sent, the tick ends
    std::function<void()> audioSend;       // one audio message
    std::function<void()> videoSend;       // one video frame
};

void runTick(const TickSteps& steps, bool dataConnectionOpen);

}  // namespace plx
