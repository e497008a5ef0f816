#include "call/reassembly.h"

#include "wire/plx_upgrade.h"
#include "wire/wire_format.h"

namespace plx {

namespace {
// The buffer so far could still be the start of a code and five digits. Codes are letters,
// but for the one of the larger picture, which ends in a digit.
bool headerPrefixPlausible(std::string_view b) {
    const std::size_t n = std::min(b.size(), wire::kHeaderLength);
    const bool sharpCode = std::string_view(PLX_CODE_SHARP_VIDEO).starts_with(b.substr(0, std::min(n, wire::kCodeLength)));
    for (std::size_t i = 0; i < n; ++i) {
        const char c = b[i];
        const bool ok = i < wire::kCodeLength ? ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || sharpCode)
                                              : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
std::string_view view(std::string_view bytes) { return bytes; }

// The piece becomes the whole buffer: copied into the room of the last message, or shared
// when it is a byte array that owns its bytes (one over borrowed bytes could be left
// dangling by its owner before the message is whole).
void start(QByteArray& buffer, std::string_view piece) {
    buffer.truncate(0);
    buffer.append(piece.data(), qsizetype(piece.size()));
}
void start(QByteArray& buffer, const QByteArray& piece) {
    if (piece.capacity() > 0)
        buffer = piece;
    else
        start(buffer, view(piece));
}
}  // namespace

void Reassembler::receive(const QByteArray& piece, bool complete, const Deliver& deliver) {
    receivePiece(piece, complete, deliver);
}

void Reassembler::receive(std::string_view piece, bool complete, const Deliver& deliver) {
    receivePiece(piece, complete, deliver);
}

template <class Piece>
void Reassembler::receivePiece(const Piece& piece, bool complete, const Deliver& deliver) {
    const bool fresh = buffer_.isEmpty();
    if (fresh && view(piece).empty()) return;  // a bare marker after a message already handed over
    if (fresh)
        start(buffer_, piece);
    else
        append(view(piece));
    if (examine(complete, deliver) != Outcome::Bad) return;
    buffer_.truncate(0);
    ++dropped_;
    // What was kept before may have been the broken part: the piece itself may start anew.
    if (!fresh) {
        start(buffer_, piece);
        if (examine(complete, deliver) == Outcome::Bad) buffer_.truncate(0);
    }
}

void Reassembler::append(std::string_view bytes) {
    // Grown once to the announced length, then filled in place; while the buffer is still
    // shared with the piece it began as, this is where it gets a copy of its own.
    if (buffer_.size() >= qsizetype(wire::kHeaderLength) && headerPrefixPlausible(view(buffer_))) {
        const auto expected = qsizetype(wire::readLengthField(view(buffer_))) + qsizetype(wire::kHeaderLength);
        if (expected >= buffer_.size() + qsizetype(bytes.size())) buffer_.reserve(expected);
    }
    buffer_.append(bytes.data(), qsizetype(bytes.size()));
}

Reassembler::Outcome Reassembler::examine(bool complete, const Deliver& deliver) {
    const std::string_view b = view(buffer_);
    if (!headerPrefixPlausible(b)) return Outcome::Bad;
    if (b.size() < wire::kHeaderLength)
        return complete ? Outcome::Bad : Outcome::Waiting;  // a header never holds "<E>"
    const auto expected = static_cast<std::size_t>(wire::readLengthField(b)) + wire::kHeaderLength;
    if (b.size() > expected) return Outcome::Bad;
    if (!complete) return Outcome::Waiting;
    if (b.size() == expected) {
        if (deliver) deliver(b, static_cast<std::int32_t>(expected));
        // A buffer of our own keeps its room for the next message; a shared one is let go.
        if (buffer_.isDetached())
            buffer_.truncate(0);
        else
            buffer_ = QByteArray();
        return Outcome::Delivered;
    }
    // Shorter than announced: the marker that ended this piece belonged to the payload.
    append(wire::kDataTerminator);
    return buffer_.size() > qsizetype(expected) ? Outcome::Bad : Outcome::Waiting;
}

}  // namespace plx
