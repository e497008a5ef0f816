// The call-duration counter behind the read-out, and the once-a-second gate of the main
// timer, measured on a monotonic clock so a call across midnight keeps counting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace plx {

class CallDuration {
public:
    // What a tick asks the read-out to draw: every digit "0" with the colon lit first
    // (the first drawing after a reset), then the pairs that changed.
    struct Draw {
        bool zeroAll = false;
        std::optional<int> minutes;
        std::optional<int> seconds;
    };

    void reset() { minutes_ = seconds_ = shownMinutes_ = shownSeconds_ = 0; }
    Draw tick();

    int minutes() const { return minutes_; }
    int seconds() const { return seconds_; }

private:
    std::int16_t minutes_ = 0, seconds_ = 0;
    std::int16_t shownMinutes_ = 0, shownSeconds_ = 0;
};

class SecondGate {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    explicit SecondGate(Clock clock = {});
    // True once a second; a tick that comes late does not shift the later seconds.
    bool due();
    // No call: the next second is one second from now.
    void pushForward();

private:
    Clock clock_;
    std::int64_t next_ = 0;
};

}  // namespace plx
