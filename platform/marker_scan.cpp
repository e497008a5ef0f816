// The marker scan: the first two bytes of the marker tested sixty-four starts at a time.
#include "platform/marker_scan.h"
#include "platform/tcp_detail.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plx::tcp::detail {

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

}  // namespace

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

bool useWideMarkerScan(bool on) {
#if defined(__x86_64__)
    wideScan = on && __builtin_cpu_supports("avx2");
    return wideScan == on;
#else
    return !on;
#endif
}

}  // namespace plx::tcp::detail
