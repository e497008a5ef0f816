// Framing of arriving bytes, error numbers and the helpers both TCP controls share.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"

#include <QByteArrayView>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <utility>
#include <vector>

namespace plx::tcp {

std::string describeError(int number) {
    switch (number) {
    case kErrNone: return "No error";
    case kErrNotInitialised: return "TCP/IP control not initialised";
    case kErrAddressInUse: return "Address already in use";
    case kErrNetworkUnreachable: return "Network is unreachable";
    case kErrConnectionReset: return "Connection reset by peer";
    case kErrNotConnected: return "Not connected";
    case kErrTimedOut: return "Connection timed out";
    case kErrConnectionRefused: return "Connection refused";
    case kErrHostUnreachable: return "Host is unreachable";
    case kErrHostNotFound: return "Host not found";
    case kErrInvalidArgument: return "Invalid argument";
    case kErrAccessDenied: return "Permission denied";
    case kErrAlreadyConnected: return "Already connected";
    case kErrUnknown: return "Unknown network error";
    default: return "Network error " + std::to_string(number);
    }
}

namespace {

// The scans below test the starts from p on, sixty-four a step while p stays at or below
// `stop` (a step reads data[p, p + 65)), for the marker's first two bytes together (a lone
// first byte is common, '<' in binary data; both are rare), then for the rest. They return
// the first start that holds the marker, or -1 with p where they stopped.

// The starts among the 64 at p whose bits are set in `both` that hold the whole marker.
inline qsizetype checkCandidates(const char* data, qsizetype p, std::uint64_t both, const char* marker, qsizetype m) {
    while (both != 0) {
        const qsizetype at = p + __builtin_ctzll(both);
        if (std::memcmp(data + at + 2, marker + 2, std::size_t(m - 2)) == 0) return at;
        both &= both - 1;
    }
    return -1;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) qsizetype scanAvx2(const char* data, qsizetype& p, qsizetype stop, const char* marker,
                                                   qsizetype m) {
    const __m256i first = _mm256_set1_epi8(marker[0]), second = _mm256_set1_epi8(marker[1]);
    for (; p <= stop; p += 64) {
        // Plain loads here: a lambda would not inherit this function's target.
        const auto* q = reinterpret_cast<const __m256i*>(data + p);
        const auto* r = reinterpret_cast<const __m256i*>(data + p + 1);
        const __m256i h0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(q), first),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(r), second));
        const __m256i h1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), first),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(r + 1), second));
        const __m256i any = _mm256_or_si256(h0, h1);
        if (_mm256_testz_si256(any, any)) continue;
        const std::uint64_t both = std::uint64_t(unsigned(_mm256_movemask_epi8(h0))) |
                                   std::uint64_t(unsigned(_mm256_movemask_epi8(h1))) << 32;
        const qsizetype at = checkCandidates(data, p, both, marker, m);
        if (at >= 0) return at;
    }
    return -1;
}
#endif

#if defined(__SSE2__)
qsizetype scanSse2(const char* data, qsizetype& p, qsizetype stop, const char* marker, qsizetype m) {
    const __m128i first = _mm_set1_epi8(marker[0]), second = _mm_set1_epi8(marker[1]);
    const auto pairs = [&](const char* at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second));
    };
    for (; p <= stop; p += 64) {
        const char* q = data + p;
        const __m128i h0 = pairs(q), h1 = pairs(q + 16), h2 = pairs(q + 32), h3 = pairs(q + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) == 0) continue;
        const std::uint64_t both =
            std::uint64_t(unsigned(_mm_movemask_epi8(h0))) | std::uint64_t(unsigned(_mm_movemask_epi8(h1))) << 16 |
            std::uint64_t(unsigned(_mm_movemask_epi8(h2))) << 32 | std::uint64_t(unsigned(_mm_movemask_epi8(h3))) << 48;
        const qsizetype at = checkCandidates(data, p, both, marker, m);
        if (at >= 0) return at;
    }
    return -1;
}
#endif

#if defined(__x86_64__)
bool wideScan = __builtin_cpu_supports("avx2");
#endif

// First start in [from, last] where the marker (m bytes, all inside data[0, size)) begins,
// or -1.
qsizetype findMarker(const char* data, qsizetype size, qsizetype from, qsizetype last, const char* marker,
                     qsizetype m) {
    qsizetype p = from;
    if (m >= 2) {
#if defined(__x86_64__)
        const qsizetype stop = std::min(last + 1, size - 1) - 64;
        const qsizetype found = wideScan ? scanAvx2(data, p, stop, marker, m) : scanSse2(data, p, stop, marker, m);
        if (found >= 0) return found;
#elif defined(__SSE2__)
        const qsizetype stop = std::min(last + 1, size - 1) - 64;
        const qsizetype found = scanSse2(data, p, stop, marker, m);
        if (found >= 0) return found;
#endif
    }
    while (p <= last) {
        const void* hit = std::memchr(data + p, marker[0], static_cast<std::size_t>(last - p + 1));
        if (hit == nullptr) return -1;
        p = static_cast<const char*>(hit) - data;
        if (std::memcmp(data + p + 1, marker + 1, static_cast<std::size_t>(m - 1)) == 0) return p;
        ++p;
    }
    return -1;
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
    std::vector<std::pair<QByteArray, bool>> pieces;
    const char* const marker = marker_.data();
    const qsizetype m = static_cast<qsizetype>(marker_.size());
    const qsizetype maxPiece = static_cast<qsizetype>(kMaxPiece);
    // A full piece is followed by the rest of its message: it carries room for one more
    // piece, so a receiver that takes it over appends in place instead of moving it.
    const qsizetype continuedRoom = 2 * maxPiece + m;

    // Cuts every piece out of data[head, size) that is decided: at a marker beginning within
    // the first maxPiece - 1 bytes of a piece, or at maxPiece bytes without one, however the
    // stream was split into reads. Starts before `searched` are already ruled out; starts
    // whose marker has not fully arrived wait. take(n, skip, complete) hands on n bytes at
    // head as a piece and moves past `skip` more (the marker); it may move the bytes.
    struct View {
        const char* data;
        qsizetype size;
    };
    const auto cutAll = [&](const auto& view, qsizetype& head, qsizetype& searched, const auto& take) {
        for (;;) {
            const View v = view();
            const qsizetype lastStart = std::min(head + maxPiece - 1, v.size - m);
            const qsizetype found = searched <= lastStart ? findMarker(v.data, v.size, searched, lastStart, marker, m) : -1;
            if (found >= 0) {
                take(found - head, m, true);
                continue;
            }
            searched = std::max(searched, lastStart + 1);
            if (v.size - head < maxPiece) return;
            // A marker begun in the tail may still complete within the limit.
            for (qsizetype p = searched; p <= head + maxPiece - 1 && p < v.size; ++p)
                if (std::memcmp(v.data + p, marker, static_cast<std::size_t>(v.size - p)) == 0) return;
            take(maxPiece, 0, false);
        }
    };

    qsizetype used = 0;  // bytes of this read taken into pending_ or cut
    if (!pending_.isEmpty()) {
        // The piece under way first, with only as much of the read as it can still use.
        const qsizetype room = std::max<qsizetype>(maxPiece - 1 + m - (pending_.size() - head_), 0);
        used = std::min(bytes.size(), room);
        pending_.append(bytes.constData(), used);
        // A piece at the front of the buffer is handed on as the buffer itself when the
        // rest is the smaller part, so mostly only a short tail is ever copied.
        const auto take = [&](qsizetype n, qsizetype skip, bool complete) {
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
        };
        cutAll([&] { return View{pending_.constData(), pending_.size()}; }, head_, searched_, take);
        const qsizetype rest = pending_.size() - head_;
        if (used < bytes.size()) {
            if (rest <= used) {
                // What is left came from this read: give it back and cut straight from the read.
                used -= rest;
                pending_.truncate(head_);
            } else {
                pending_.append(bytes.constData() + used, bytes.size() - used);
                used = bytes.size();
                cutAll([&] { return View{pending_.constData(), pending_.size()}; }, head_, searched_, take);
            }
        }
        // The bytes already handed on go in one move per read, not one per piece.
        if (head_ > 0) {
            pending_.remove(0, head_);
            searched_ -= head_;
            head_ = 0;
        }
    }
    if (used < bytes.size()) {
        // Nothing held back: cut from the read itself and keep only its undecided tail.
        const View read{bytes.constData() + used, bytes.size() - used};
        qsizetype head = 0, searched = std::max<qsizetype>(searched_, 0);
        const auto take = [&](qsizetype n, qsizetype skip, bool complete) {
            QByteArray piece;
            piece.reserve(complete ? n : continuedRoom);
            piece.append(read.data + head, n);
            pieces.emplace_back(std::move(piece), complete);
            head += n + skip;
            searched = head;
        };
        cutAll([&] { return read; }, head, searched, take);
        // A tail that may grow into a full piece gathers where that piece has its room.
        if (read.size - head > 0 && pending_.capacity() < continuedRoom) pending_.reserve(continuedRoom);
        pending_.append(read.data + head, read.size - head);
        searched_ = std::max<qsizetype>(searched - head, 0);
        head_ = 0;
    }
    // Each piece is let go once delivered, so a receiver that kept it is its only owner
    // when the next one arrives.
    for (auto& [piece, complete] : pieces) {
        sink(piece, complete);
        piece = QByteArray();
    }
}

namespace detail {

bool useWideMarkerScan(bool on) {
#if defined(__x86_64__)
    wideScan = on && __builtin_cpu_supports("avx2");
    return wideScan == on;
#else
    return !on;
#endif
}

std::string dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return QHostAddress(v4).toString().toStdString();
    return address.toString().toStdString();
}

Error makeError(int number) { return Error{number, describeError(number)}; }

Error socketError(const QAbstractSocket& socket) {
    const QString text = socket.errorString();
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return makeError(kErrConnectionRefused);
    case QAbstractSocket::RemoteHostClosedError: return makeError(kErrConnectionReset);
    case QAbstractSocket::HostNotFoundError: return makeError(kErrHostNotFound);
    case QAbstractSocket::SocketAccessError: return makeError(kErrAccessDenied);
    case QAbstractSocket::SocketTimeoutError: return makeError(kErrTimedOut);
    case QAbstractSocket::AddressInUseError: return makeError(kErrAddressInUse);
    case QAbstractSocket::NetworkError:
        // Qt folds unreachable hosts, unreachable networks and timed-out connects into one
        // code; its text tells them apart.
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return makeError(kErrTimedOut);
        if (text.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive)) return makeError(kErrHostUnreachable);
        if (text.contains(QLatin1String("refused"), Qt::CaseInsensitive)) return makeError(kErrConnectionRefused);
        if (text.contains(QLatin1String("reset"), Qt::CaseInsensitive)) return makeError(kErrConnectionReset);
        return makeError(kErrNetworkUnreachable);
    default: return makeError(kErrUnknown);
    }
}

void applyBufferSize(QAbstractSocket& socket, std::size_t bufferSize) {
    const int size = static_cast<int>(bufferSize);
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, size);
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, size);
    // Speech goes out as one small message every 200 ms: held back for the peer's
    // acknowledgement, two of them would travel together a round trip late.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void retire(QAbstractSocket* socket) {
    if (socket == nullptr) return;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Grace period for a peer that stops reading: the socket must not live forever.
        constexpr int kGraceMs = 10000;
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace detail
}  // namespace plx::tcp
