// Cuts the bytes a client sends into directory messages at "<ET>", without the marker.
#pragma once

#include "directory_server/user_registry.h"

#include <string>
#include <string_view>

namespace plx::dirsrv {

class MessageCutter {
public:
    // Hands every complete message in `bytes` to `onMessage` (which returns false to stop);
    // returns false when a message grows past what a client may send without "<ET>".
    template <class F>
    bool feed(std::string_view bytes, F&& onMessage) {
        std::string_view rest = bytes;
        if (!pending_.empty()) {
            // Only the tail of what waits can start a marker that ends in these bytes.
            const std::size_t from = pending_.size() >= kEnd.size() - 1 ? pending_.size() - (kEnd.size() - 1) : 0;
            pending_.append(rest);
            const auto end = pending_.find(kEnd, from);
            if (end == std::string::npos) return pending_.size() <= kMaxReply;
            const std::size_t used = end + kEnd.size() - (pending_.size() - rest.size());
            const std::string message = pending_.substr(0, end);
            pending_.clear();
            rest.remove_prefix(used);
            if (!onMessage(std::string_view(message))) return true;
        }
        for (;;) {
            const auto end = rest.find(kEnd);
            if (end == std::string_view::npos) break;
            if (!onMessage(rest.substr(0, end))) return true;
            rest.remove_prefix(end + kEnd.size());
        }
        pending_.assign(rest);
        if (pending_.capacity() > 4 * pending_.size() + 64) pending_.shrink_to_fit();
        return pending_.size() <= kMaxReply;
    }
    std::size_t pending() const { return pending_.size(); }

private:
    std::string pending_;
};

}  // namespace plx::dirsrv
