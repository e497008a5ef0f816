// Joins the pieces of one data connection into whole data messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plx {

// Pieces arrive cut at "<E>" (marker removed, complete set) or at the piece limit
// (complete clear). A message is handed over only when the buffer holds exactly
// 8 + its length field bytes; a marker met earlier was payload and is put back.
// Anything that cannot become a valid message is dropped, and reception starts again at
// the next piece that begins with a code and five digits, so the buffer stays bounded.
class Reassembler {
public:
    using Deliver = std::function<void(std::string_view message, std::int32_t expectedLength)>;

    void receive(std::string_view piece, bool complete, const Deliver& deliver);
    void reset() { buffer_.clear(); }
    const std::string& buffer() const { return buffer_; }
    // Messages dropped as malformed since construction (for diagnostics and tests).
    std::uint64_t dropped() const { return dropped_; }

private:
    enum class Outcome { Delivered, Waiting, Bad };
    Outcome examine(bool complete, const Deliver& deliver);
    std::string buffer_;
    std::uint64_t dropped_ = 0;
};

}  // namespace plx
