// Arbitrary byte streams cut at arbitrary read boundaries: the pieces stay within the
// limit, lose and invent no byte, and do not depend on how the stream was split.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pieces = std::vector<std::pair<QByteArray, bool>>;

Pieces cut(const std::string& marker, const QByteArray& stream, const std::vector<qsizetype>& reads) {
    plx::tcp::Framer framer;
    framer.setMarker(marker);
    Pieces out;
    const auto sink = [&](const QByteArray& piece, bool complete) { out.emplace_back(piece, complete); };
    qsizetype at = 0;
    for (qsizetype n : reads) {
        framer.feed(stream.mid(at, n), sink);
        at += n;
    }
    framer.feed(stream.mid(at), sink);
    return out;
}

}  // namespace

// Input: a marker choice (with the marker scan to use in bit 2), then operations that build the stream and mark where one
// read ends: literal bytes, a long run of one byte (reaches the piece limit from short
// inputs), the marker itself, a read boundary.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::string markers[] = {"<E>", "<ET>", "E", ""};
    const std::string& marker = markers[data[0] % 4];
    plx::tcp::detail::useWideMarkerScan((data[0] & 4) == 0);
    QByteArray stream;
    std::vector<qsizetype> reads;
    qsizetype readStart = 0;
    for (std::size_t i = 1; i < size;) {
        const std::uint8_t op = data[i++];
        switch (op % 4) {
        case 0: {  // literal bytes
            const std::size_t n = std::min<std::size_t>(op / 4, size - i);
            stream.append(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n));
            i += n;
            break;
        }
        case 1: {  // run of up to 65535 bytes
            if (i + 3 > size) return 0;
            const qsizetype n = data[i] | (data[i + 1] << 8);
            stream.append(n, static_cast<char>(data[i + 2]));
            i += 3;
            if (stream.size() > 140000) return 0;  // a few full pieces are enough
            break;
        }
        case 2: stream.append(marker.data(), static_cast<qsizetype>(marker.size())); break;
        case 3:
            reads.push_back(stream.size() - readStart);
            readStart = stream.size();
            break;
        }
    }

    const Pieces whole = cut(marker, stream, {});
    const Pieces split = cut(marker, stream, reads);
    if (whole != split && !marker.empty()) std::abort();

    QByteArray rebuilt;
    for (const auto& [piece, complete] : split) {
        if (!marker.empty()) {
            if (piece.size() > static_cast<qsizetype>(plx::tcp::kMaxPiece)) std::abort();
            if (!complete && piece.size() != static_cast<qsizetype>(plx::tcp::kMaxPiece)) std::abort();
            if (complete && piece.contains(QByteArray::fromStdString(marker))) std::abort();
        }
        rebuilt += piece;
        if (complete && !marker.empty()) rebuilt += QByteArray::fromStdString(marker);
    }
    // What was delivered is the stream's beginning; only a tail shorter than a piece waits.
    if (!stream.startsWith(rebuilt)) std::abort();
    if (!marker.empty() &&
        stream.size() - rebuilt.size() > static_cast<qsizetype>(plx::tcp::kMaxPiece + marker.size()))
        std::abort();
    if (marker.empty() && rebuilt != stream) std::abort();
    return 0;
}
