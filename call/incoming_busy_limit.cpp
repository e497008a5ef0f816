#include "call/incoming_busy_limit.h"

#include <algorithm>
#include <vector>

namespace plx {

std::optional<int> BusyReportLimit::admit(const std::string& address, Clock::time_point now) {
    prune(now);
    auto [it, fresh] = seen_.try_emplace(address, Seen{now, 0});
    if (fresh) return 0;
    Seen& s = it->second;
    if (now - s.reported < kWindow) {
        ++s.unreported;
        return std::nullopt;
    }
    const int unreported = s.unreported;
    s = Seen{now, 0};
    return unreported;
}

void BusyReportLimit::prune(Clock::time_point now) {
    // An address whose window has passed with nothing held back carries no information.
    std::erase_if(seen_, [&](const auto& e) { return now - e.second.reported >= kWindow && e.second.unreported == 0; });
    if (seen_.size() < kKeptCounts) return;
    // Many addresses with counts held back: the oldest counts are given up first.
    std::vector<std::map<std::string, Seen>::iterator> expired;
    for (auto it = seen_.begin(); it != seen_.end(); ++it)
        if (now - it->second.reported >= kWindow) expired.push_back(it);
    std::sort(expired.begin(), expired.end(), [](auto a, auto b) { return a->second.reported < b->second.reported; });
    for (auto it : expired) {
        if (seen_.size() < kKeptCounts) break;
        seen_.erase(it);
    }
}

}  // namespace plx
