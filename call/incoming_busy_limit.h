// How often busy answers to one address are reported: every request still hears "BSY", but
// the notice, the ring, the message and the log entry come at most once a window per address,
// so a crowd of requests cannot ring on and fill the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace plx {

class BusyReportLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{10};
    // Addresses whose unreported count waits for their next report; past this the oldest go.
    static constexpr std::size_t kKeptCounts = 1024;

    // Whether a busy answer to this address is reported now; if so, how many answers to it
    // went unreported since its last report.
    std::optional<int> admit(const std::string& address, Clock::time_point now);

    std::size_t addresses() const { return seen_.size(); }

private:
    struct Seen {
        Clock::time_point reported;
        int unreported = 0;
    };
    void prune(Clock::time_point now);

    std::map<std::string, Seen> seen_;
};

}  // namespace plx
