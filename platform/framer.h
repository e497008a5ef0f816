// Cutting an arriving byte stream into pieces at an end-of-message marker.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plx::tcp {

// Longest piece delivered when no marker is found.
inline constexpr std::size_t kMaxPiece = 32767;

// Cuts an arriving byte stream at an end-of-message marker into pieces of at most
// kMaxPiece bytes; a marker split across two feeds is still found.
class Framer {
public:
    using Sink = std::function<void(const QByteArray& piece, bool complete)>;
    void setMarker(std::string marker);
    const std::string& marker() const { return marker_; }
    // Without a marker every feed is delivered whole as one complete piece.
    void feed(const QByteArray& bytes, const Sink& sink);
    void reset();

private:
    using Pieces = std::vector<std::pair<QByteArray, bool>>;
    // The steps of a feed, in order.
    qsizetype continuePending(const QByteArray& bytes, Pieces& pieces);
    void cutPending(Pieces& pieces);
    void takeFromPending(qsizetype n, qsizetype skip, bool complete, Pieces& pieces);
    void compactPending();
    void cutRead(const char* data, qsizetype size, Pieces& pieces);
    static void deliver(Pieces& pieces, const Sink& sink);

    std::string marker_;
    QByteArray pending_;
    // Offset in pending_ where the next piece begins (bytes before it are handed on).
    qsizetype head_ = 0;
    // Marker starts before this offset of pending_ are already ruled out.
    qsizetype searched_ = 0;
};

}  // namespace plx::tcp
