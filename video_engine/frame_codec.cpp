#include "video_engine/frame_codec.h"

#include "video_engine/frame_codec_entropy.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plx::engine {

namespace {

constexpr int kZlibLevel = 6;  // a good size/speed balance at 57600-byte frames
constexpr std::size_t kRowBytes = kFrameWidth * 3;

int distance(uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)); }

// Replaces each byte with its difference from the same channel of the pixel to its left,
// so the smooth areas of a picture become runs of small values that deflate well.
void predictLeft(const uint8_t* frame, uint8_t* out) {
    for (std::size_t row = 0; row < kFrameBytes; row += kRowBytes) {
        std::memcpy(out + row, frame + row, 3);
        for (std::size_t i = row + 3; i < row + kRowBytes; ++i) out[i] = uint8_t(frame[i] - frame[i - 3]);
    }
}

void undoPredictLeft(uint8_t* frame) {
    for (std::size_t row = 0; row < kFrameBytes; row += kRowBytes)
        for (std::size_t i = row + 3; i < row + kRowBytes; ++i) frame[i] = uint8_t(frame[i] + frame[i - 3]);
}

// One deflate pass over a frame into `out` (sized for the worst case); the stream size,
// 0 on failure.
std::size_t deflateFrame(const uint8_t* data, int level, int strategy, uint8_t* out, std::size_t room) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return 0;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(kFrameBytes);
    stream.next_out = out;
    stream.avail_out = uInt(room);
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t size = status == Z_STREAM_END ? std::size_t(stream.total_out) : 0;
    deflateEnd(&stream);
    return size;
}

std::size_t deflateInto(Method method, const uint8_t* data, uint8_t* output) {
    // Coded into scratch buffers of the worst-case size, copied out only if smaller than
    // a frame: the caller's buffer is never written past the frame size.
    const std::size_t room = compressBound(kFrameBytes);
    thread_local std::vector<uint8_t> runs(room), matched(room);
    // Run-length matching is fast and the best on noisy camera pictures; a picture that
    // it already shrinks a lot is worth the full match search, which is quick on it.
    const std::size_t runSize = deflateFrame(data, Z_BEST_COMPRESSION, Z_RLE, runs.data(), room);
    std::size_t best = runSize;
    const uint8_t* chosen = runs.data();
    if (runSize > 0 && runSize < kFrameBytes / 8) {
        const std::size_t matchedSize = deflateFrame(data, kZlibLevel, Z_DEFAULT_STRATEGY, matched.data(), room);
        if (matchedSize > 0 && matchedSize < best) {
            best = matchedSize;
            chosen = matched.data();
        }
    }
    if (best == 0 || 1 + best >= kFrameBytes) return 0;
    output[0] = uint8_t(method);
    std::memcpy(output + 1, chosen, best);
    return 1 + best;
}

}  // namespace

namespace {

// For a threshold: the change d (index d + 255) rounded to the nearest multiple of the
// step, halves away from zero. Small enough to stay in the first-level cache.
using RoundingTable = std::array<int16_t, 511>;

RoundingTable roundingTable(int step) {
    RoundingTable table{};
    const int half = step / 2;
    for (int d = -255; d <= 255; ++d)
        table[std::size_t(d + 255)] = int16_t((d >= 0 ? (d + half) / step : -((-d + half) / step)) * step);
    return table;
}

const RoundingTable& rounding(int step) {
    constexpr int kKept = 8;  // the program uses 2 and 3
    thread_local std::array<RoundingTable, kKept + 1> tables;
    thread_local std::array<bool, kKept + 1> made{};
    if (step <= kKept) {
        if (!made[std::size_t(step)]) {
            tables[std::size_t(step)] = roundingTable(step);
            made[std::size_t(step)] = true;
        }
        return tables[std::size_t(step)];
    }
    thread_local RoundingTable other;
    thread_local int otherStep = 0;
    if (otherStep != step) {
        other = roundingTable(step);
        otherStep = step;
    }
    return other;
}

// The rounded change of one byte, moved back by a step where it would leave 0..255.
inline uint8_t quantised(const RoundingTable& table, int step, int ref, int now) {
    int q = table[std::size_t(now - ref + 255)];
    q -= step & -int(ref + q > 255);
    q += step & -int(ref + q < 0);
    return uint8_t(q);
}

// Steps the program uses, in arithmetic the compiler vectorises: the rounded change of
// each byte into q, and into reached 0xFF where the change reaches the threshold.
template <int Step>
    requires(Step == 2 || Step == 3)
void quantiseBytes(const uint8_t* __restrict reference, const uint8_t* __restrict frame, std::size_t count,
                   uint8_t* __restrict q, uint8_t* __restrict reached) {
    // Every value stays in 16 bits and the comparisons are sign shifts, so the lanes stay
    // 16 bits wide (a comparison of promoted ints would widen them to 32).
    for (std::size_t i = 0; i < count; ++i) {
        const int16_t ref = reference[i];
        const int16_t d = int16_t(frame[i] - ref);
        const int16_t sign = int16_t(d >> 15);
        const int16_t a = int16_t((d ^ sign) - sign);
        // (a + 1) / 3 as a 16-bit multiply and shift, exact for every a up to 255.
        const uint16_t up = uint16_t(a + Step / 2);
        const int16_t magnitude =
            Step == 2 ? int16_t(up & 0xFFFE) : int16_t(uint16_t(uint16_t(up * uint16_t(171)) >> 9) * uint16_t(3));
        int16_t rounded = int16_t((magnitude ^ sign) - sign);
        const int16_t over = int16_t(int16_t(255 - int16_t(ref + rounded)) >> 15);  // ref + rounded > 255
        rounded = int16_t(rounded - (Step & over));
        const int16_t under = int16_t(int16_t(ref + rounded) >> 15);  // ref + rounded < 0
        rounded = int16_t(rounded + (Step & under));
        q[i] = uint8_t(rounded);
        reached[i] = uint8_t(~int16_t(int16_t(a - Step) >> 15));  // a >= Step
    }
}

// Which neighbours share a byte's pixel, for the 48 bytes (16 pixels) of a block: the
// next one, the one after, the one before, the one before that.
struct Neighbours {
    std::array<uint8_t, 48> next{}, afterNext{}, previous{}, beforePrevious{};
};
constexpr Neighbours kNeighbours = [] {
    Neighbours n;
    for (std::size_t k = 0; k < 48; ++k) {
        const std::size_t channel = k % 3;
        n.next[k] = channel < 2 ? 0xFF : 0;
        n.afterNext[k] = channel == 0 ? 0xFF : 0;
        n.previous[k] = channel > 0 ? 0xFF : 0;
        n.beforePrevious[k] = channel == 2 ? 0xFF : 0;
    }
    return n;
}();

// Clears the q of every pixel none of whose channels reached the threshold. reached
// holds a zero byte before and after the count's bytes, so every block reads inside it.
__attribute__((target_clones("avx2", "default"))) void keepReachedPixels(const uint8_t* __restrict reached,
                                                                        std::size_t count, uint8_t* __restrict q) {
    const std::size_t blocks = count / 48 * 48;
    for (std::size_t at = 0; at < blocks; at += 48) {
        const uint8_t* r = reached + at;
        for (std::size_t k = 0; k < 48; ++k) {
            const uint8_t keep = uint8_t(r[k] | (r[k + 1] & kNeighbours.next[k]) | (r[k + 2] & kNeighbours.afterNext[k]) |
                                         (r[int(k) - 1] & kNeighbours.previous[k]) |
                                         (r[int(k) - 2] & kNeighbours.beforePrevious[k]));
            q[at + k] &= keep;
        }
    }
    for (std::size_t i = blocks; i < count; i += 3) {
        const uint8_t keep = uint8_t(reached[i] | reached[i + 1] | reached[i + 2]);
        q[i] &= keep;
        q[i + 1] &= keep;
        q[i + 2] &= keep;
    }
}

}  // namespace

// Built for AVX2 as well (twice the lanes), chosen when the program starts; the helpers
// above are inlined into each build.
__attribute__((target_clones("avx2", "default"))) void deltaFrame(const uint8_t* reference, const uint8_t* frame,
                                                                 std::size_t count, int threshold,
                                                                 uint8_t* difference) {
    if (threshold <= 1) {
        // Every change, exactly.
        for (std::size_t i = 0; i < count; ++i) difference[i] = uint8_t(frame[i] - reference[i]);
        return;
    }
    const std::size_t whole = count - count % 3;
    // The fast way reads and writes whole slices, so a difference written over one of the
    // frames it is taken from goes pixel by pixel, as it always could.
    const auto overlaps = [&](const uint8_t* other) { return difference < other + count && other < difference + count; };
    if ((threshold == 2 || threshold == 3) && !overlaps(reference) && !overlaps(frame)) {
        // In slices that stay in the first-level cache: rounded changes straight into the
        // difference, then each pixel below the threshold cleared, without branches
        // (whether a pixel is kept is as good as random on camera noise).
        constexpr std::size_t kSlice = 3 * 1024;
        constexpr std::size_t kPad = 2;
        std::array<uint8_t, kPad + kSlice + kPad> reached{};
        for (std::size_t at = 0; at < whole; at += kSlice) {
            const std::size_t n = std::min(kSlice, whole - at);
            uint8_t* flags = reached.data() + kPad;
            if (threshold == 2)
                quantiseBytes<2>(reference + at, frame + at, n, difference + at, flags);
            else
                quantiseBytes<3>(reference + at, frame + at, n, difference + at, flags);
            flags[n] = flags[n + 1] = 0;
            keepReachedPixels(flags, n, difference + at);
        }
    } else {
        const RoundingTable& table = rounding(threshold);
        for (std::size_t i = 0; i < whole; i += 3) {
            const int r0 = reference[i], r1 = reference[i + 1], r2 = reference[i + 2];
            const int f0 = frame[i], f1 = frame[i + 1], f2 = frame[i + 2];
            const int change = std::max({std::abs(f0 - r0), std::abs(f1 - r1), std::abs(f2 - r2)});
            const uint8_t keep = uint8_t(-int(change >= threshold));
            difference[i] = quantised(table, threshold, r0, f0) & keep;
            difference[i + 1] = quantised(table, threshold, r1, f1) & keep;
            difference[i + 2] = quantised(table, threshold, r2, f2) & keep;
        }
    }
    if (whole == count) return;
    const RoundingTable& table = rounding(threshold);
    for (std::size_t i = whole; i < count; ++i)
        difference[i] =
            distance(frame[i], reference[i]) >= threshold ? quantised(table, threshold, reference[i], frame[i]) : 0;
}

__attribute__((target_clones("avx2", "default"))) void applyDelta(const uint8_t* reference, const uint8_t* difference,
                                                                 std::size_t count, uint8_t* result) {
    for (std::size_t i = 0; i < count; ++i) result[i] = uint8_t(reference[i] + difference[i]);
}

std::size_t encodeFullFrame(std::span<const uint8_t> frame, uint8_t* output) {
    if (frame.size() != kFrameBytes || !output) return 0;
    thread_local std::vector<uint8_t> predicted(kFrameBytes);
    predictLeft(frame.data(), predicted.data());
    return deflateInto(Method::LeftPredicted, predicted.data(), output);
}

std::size_t encodeDeltaFrame(std::span<const uint8_t> difference, uint8_t* output) {
    if (difference.size() != kFrameBytes || !output) return 0;
    // Into scratch room first: the caller's buffer holds only a frame.
    thread_local std::vector<uint8_t> coded(kFrameBytes);
    const std::size_t size = entropy::encode(difference.data(), kFrameBytes / 3, coded.data(), coded.size());
    if (size == 0 || 1 + size >= kFrameBytes) return 0;
    output[0] = uint8_t(Method::Difference);
    std::memcpy(output + 1, coded.data(), size);
    return 1 + size;
}

bool decodeFrame(std::span<const uint8_t> coded, uint8_t* frame) {
    if (coded.size() < 2 || !frame) return false;
    // Only this format's tags: an older copy's payload (tags 1 and 2) is refused.
    const auto method = Method(coded[0]);
    if (method == Method::Difference) return entropy::decode(coded.subspan(1), kFrameBytes / 3, frame);
    if (method != Method::LeftPredicted) return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(coded.data() + 1);
    stream.avail_in = uInt(coded.size() - 1);
    stream.next_out = frame;
    stream.avail_out = uInt(kFrameBytes);
    const int status = inflate(&stream, Z_FINISH);
    // Exactly one frame, and the stream must end with the payload: no more, no less.
    const bool whole = status == Z_STREAM_END && stream.total_out == kFrameBytes && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return false;
    if (method == Method::LeftPredicted) undoPredictLeft(frame);
    return true;
}

}  // namespace plx::engine
