#include "call/reassembly.h"

#include "wire/wire_format.h"

namespace plx {

namespace {
// The buffer so far could still be the start of a code and five digits.
bool headerPrefixPlausible(std::string_view b) {
    const std::size_t n = std::min(b.size(), wire::kHeaderLength);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = b[i];
        const bool ok = i < wire::kCodeLength ? ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                                              : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}
}  // namespace

void Reassembler::receive(std::string_view piece, bool complete, const Deliver& deliver) {
    const bool fresh = buffer_.empty();
    if (fresh && piece.empty()) return;  // a bare marker after a message already handed over
    buffer_.append(piece.data(), piece.size());
    if (examine(complete, deliver) != Outcome::Bad) return;
    buffer_.clear();
    ++dropped_;
    // What was kept before may have been the broken part: the piece itself may start anew.
    if (!fresh) {
        buffer_.assign(piece.data(), piece.size());
        if (examine(complete, deliver) == Outcome::Bad) buffer_.clear();
    }
}

Reassembler::Outcome Reassembler::examine(bool complete, const Deliver& deliver) {
    if (!headerPrefixPlausible(buffer_)) return Outcome::Bad;
    if (buffer_.size() < wire::kHeaderLength)
        return complete ? Outcome::Bad : Outcome::Waiting;  // a header never holds "<E>"
    const auto expected = static_cast<std::size_t>(wire::readLengthField(buffer_)) + wire::kHeaderLength;
    if (buffer_.size() > expected) return Outcome::Bad;
    if (!complete) return Outcome::Waiting;
    if (buffer_.size() == expected) {
        if (deliver) deliver(buffer_, static_cast<std::int32_t>(expected));
        buffer_.clear();  // keeps its capacity for the next frame
        return Outcome::Delivered;
    }
    // Shorter than announced: the marker that ended this piece belonged to the payload.
    buffer_.append(wire::kDataTerminator);
    return buffer_.size() > expected ? Outcome::Bad : Outcome::Waiting;
}

}  // namespace plx
