/*
 * Runs a tick's steps in order: capture steps come first, then either the idle step or the call's
 * steps.
 */
#include "app/tick_pump.h"

namespace plx {

namespace {
void run(const std::function<void()>& step) {
    if (step) step();
}
}  // namespace

void runTick(const TickSteps& steps, bool dataConnectionOpen) {
    run(steps.selfViewFollow);
    run(steps.playbackState);
    run(steps.capturedRate);
    run(steps.audioCapture);
    run(steps.videoGrab);
    if (!dataConnectionOpen) {
        run(steps.idleDeadlines);
        return;
    }
    run(steps.playback);
    run(steps.callDuration);
    run(steps.rates);
    // An unset chatSend counts as success; false holds back audio and video for this tick.
    if (steps.chatSend && !steps.chatSend()) return;
    run(steps.audioSend);
    run(steps.videoSend);
}

}  // namespace plx
