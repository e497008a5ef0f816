#include "app/call_duration.h"

#include <chrono>

namespace plx {

CallDuration::Draw CallDuration::tick() {
    ++seconds_;
    if (seconds_ > 59) {
        seconds_ = 0;
        ++minutes_;
    }
    // The read-out has two minute digits: it wraps from 59:59 to 00:00.
    if (minutes_ > 59) minutes_ = 0;

    Draw draw;
    if (shownMinutes_ == 0 && shownSeconds_ == 0) draw.zeroAll = true;
    if (minutes_ != shownMinutes_) {
        draw.minutes = minutes_;
        shownMinutes_ = minutes_;
    }
    if (seconds_ != shownSeconds_) {
        draw.seconds = seconds_;
        shownSeconds_ = seconds_;
    }
    return draw;
}

SecondGate::SecondGate(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    }
    next_ = clock_() + 1000;
}

bool SecondGate::due() {
    const std::int64_t now = clock_();
    if (now < next_) return false;
    // Keep to the whole seconds of the call; after a long stall start afresh.
    next_ = (now - next_ < 1000) ? next_ + 1000 : now + 1000;
    return true;
}

void SecondGate::pushForward() { next_ = clock_() + 1000; }

}  // namespace plx
