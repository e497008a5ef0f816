// Joins the pieces of one data connection into whole data messages.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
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

    // A piece that starts a message is kept by sharing it, not copied: a message of one
    // piece is handed over from the piece itself, and a longer one grows at its end.
    void receive(const QByteArray& piece, bool complete, const Deliver& deliver);
    void receive(std::string_view piece, bool complete, const Deliver& deliver);
    void reset() { buffer_ = QByteArray(); }
    std::string_view buffer() const { return {buffer_.constData(), std::size_t(buffer_.size())}; }
    // Messages dropped as malformed since construction (for diagnostics and tests).
    std::uint64_t dropped() const { return dropped_; }

private:
    enum class Outcome { Delivered, Waiting, Bad };
    template <class Piece>
    void receivePiece(const Piece& piece, bool complete, const Deliver& deliver);
    Outcome examine(bool complete, const Deliver& deliver);
    void append(std::string_view bytes);
    QByteArray buffer_;
    std::uint64_t dropped_ = 0;
};

}  // namespace plx
