// Framing of arriving bytes. A feed runs in steps: the piece under way in pending_ is
// continued with what the read can add to it, the rest of the read is cut where it lies,
// its undecided tail is kept, and the pieces are handed on last.
#include "platform/framer.h"

#include "platform/marker_scan.h"

#include <algorithm>
#include <cstring>

namespace plx::tcp {

namespace {

struct View {
    const char* data;
    qsizetype size;
};

// The marker and the piece limit that a feed cuts with.
struct Cut {
    const char* marker;
    qsizetype m;
    qsizetype maxPiece;
};

Cut cutWith(const std::string& marker) {
    return Cut{marker.data(), static_cast<qsizetype>(marker.size()), static_cast<qsizetype>(kMaxPiece)};
}

// Cuts every piece out of data[head, size) that is decided: at a marker beginning within
// the first maxPiece - 1 bytes of a piece, or at maxPiece bytes without one, however the
// stream was split into reads. Starts before `searched` are already ruled out; starts
// whose marker has not fully arrived wait. take(n, skip, complete) hands on n bytes at
// head as a piece and moves past `skip` more (the marker); it may move the bytes, so the
// view is asked again after each piece.
template <class ViewOf, class Take>
void cutDecided(const Cut& c, const ViewOf& view, qsizetype& head, qsizetype& searched, const Take& take) {
    for (;;) {
        const View v = view();
        const qsizetype lastStart = std::min(head + c.maxPiece - 1, v.size - c.m);
        const qsizetype found =
            searched <= lastStart ? detail::findMarker(v.data, v.size, searched, lastStart, c.marker, c.m) : -1;
        if (found >= 0) {
            take(found - head, c.m, true);
            continue;
        }
        searched = std::max(searched, lastStart + 1);
        if (v.size - head < c.maxPiece) return;
        // A marker begun in the tail may still complete within the limit.
        for (qsizetype p = searched; p <= head + c.maxPiece - 1 && p < v.size; ++p)
            if (std::memcmp(v.data + p, c.marker, static_cast<std::size_t>(v.size - p)) == 0) return;
        take(c.maxPiece, 0, false);
    }
}

}  // namespace

void Framer::setMarker(std::string marker) {
    marker_ = std::move(marker);
    searched_ = head_;
}

void Framer::reset() {
    pending_.clear();
    head_ = 0;
    searched_ = 0;
}

void Framer::feed(const QByteArray& bytes, const Sink& sink) {
    if (marker_.empty()) {
        if (!bytes.isEmpty()) sink(bytes, true);
        return;
    }
    // Cut first, deliver afterwards: a sink may reset this framer (a handler closing the
    // connection) and must not disturb the cutting.
    Pieces pieces;
    const qsizetype used = pending_.isEmpty() ? 0 : continuePending(bytes, pieces);
    if (used < bytes.size()) cutRead(bytes.constData() + used, bytes.size() - used, pieces);
    deliver(pieces, sink);
}

qsizetype Framer::continuePending(const QByteArray& bytes, Pieces& pieces) {
    const Cut c = cutWith(marker_);
    // The piece under way first, with only as much of the read as it can still use.
    const qsizetype room = std::max<qsizetype>(c.maxPiece - 1 + c.m - (pending_.size() - head_), 0);
    qsizetype used = std::min(bytes.size(), room);
    pending_.append(bytes.constData(), used);
    cutPending(pieces);
    const qsizetype rest = pending_.size() - head_;
    if (used < bytes.size()) {
        if (rest <= used) {
            // What is left came from this read: give it back and cut straight from the read.
            used -= rest;
            pending_.truncate(head_);
        } else {
            pending_.append(bytes.constData() + used, bytes.size() - used);
            used = bytes.size();
            cutPending(pieces);
        }
    }
    compactPending();
    return used;
}

void Framer::cutPending(Pieces& pieces) {
    cutDecided(
        cutWith(marker_), [this] { return View{pending_.constData(), pending_.size()}; }, head_, searched_,
        [&](qsizetype n, qsizetype skip, bool complete) { takeFromPending(n, skip, complete, pieces); });
}

void Framer::takeFromPending(qsizetype n, qsizetype skip, bool complete, Pieces& pieces) {
    // A piece at the front of the buffer is handed on as the buffer itself when the rest
    // is the smaller part, so mostly only a short tail is ever copied.
    const qsizetype rest = pending_.size() - head_ - n - skip;
    if (head_ == 0 && rest < n) {
        QByteArray piece = std::move(pending_);
        // The same room again, so the next piece gathers without growing step by step.
        pending_.reserve(std::max(piece.capacity(), rest));
        pending_.append(piece.constData() + n + skip, rest);
        piece.truncate(n);
        pieces.emplace_back(std::move(piece), complete);
        head_ = 0;
    } else {
        pieces.emplace_back(pending_.sliced(head_, n), complete);
        head_ += n + skip;
    }
    searched_ = head_;
}

void Framer::compactPending() {
    // The bytes already handed on go in one move per read, not one per piece.
    if (head_ > 0) {
        pending_.remove(0, head_);
        searched_ -= head_;
        head_ = 0;
    }
}

void Framer::cutRead(const char* data, qsizetype size, Pieces& pieces) {
    // Nothing held back: cut from the read itself and keep only its undecided tail.
    const Cut c = cutWith(marker_);
    // A full piece is followed by the rest of its message: it carries room for one more
    // piece, so a receiver that takes it over appends in place instead of moving it.
    const qsizetype continuedRoom = 2 * c.maxPiece + c.m;
    const View read{data, size};
    qsizetype head = 0, searched = std::max<qsizetype>(searched_, 0);
    cutDecided(c, [&] { return read; }, head, searched, [&](qsizetype n, qsizetype skip, bool complete) {
        QByteArray piece;
        piece.reserve(complete ? n : continuedRoom);
        piece.append(read.data + head, n);
        pieces.emplace_back(std::move(piece), complete);
        head += n + skip;
        searched = head;
    });
    // A tail that may grow into a full piece gathers where that piece has its room.
    if (read.size - head > 0 && pending_.capacity() < continuedRoom) pending_.reserve(continuedRoom);
    pending_.append(read.data + head, read.size - head);
    searched_ = std::max<qsizetype>(searched - head, 0);
    head_ = 0;
}

void Framer::deliver(Pieces& pieces, const Sink& sink) {
    // Each piece is let go once delivered, so a receiver that kept it is its only owner
    // when the next one arrives.
    for (auto& [piece, complete] : pieces) {
        sink(piece, complete);
        piece = QByteArray();
    }
}

}  // namespace plx::tcp
