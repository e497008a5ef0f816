#include "video_engine/frame_codec_entropy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace plx::engine::entropy {

namespace {

// Layout: step (1 byte), the code lengths of the pixel alphabet (4 bits each), those of
// the escape alphabet when escapes occur, then the bit stream (least significant first).
constexpr int kTriples = 125;           // three channels, each -2..2 steps
constexpr int kEscape = kTriples;       // three exact bytes follow
constexpr int kRunBase = kEscape + 1;   // zero runs: class k holds 2^k .. 2^(k+1) - 1 pixels
constexpr int kRunClasses = 15;         // up to 32767 pixels
constexpr int kPixelSymbols = kRunBase + kRunClasses;
constexpr int kByteSymbols = 256;
constexpr int kMaxLength = 12;
constexpr int kMaxStep = 63;
constexpr std::size_t kZeroTriple = 62;  // (0, 0, 0): never a symbol, zeros are runs

template <std::size_t N>
using Lengths = std::array<uint8_t, N>;

// Code lengths of at most kMaxLength for the counts; unused symbols get 0. Huffman's
// construction with two queues over the leaves sorted by weight: the joined nodes come out
// in order of weight by themselves, so no heap is needed.
template <std::size_t N>
Lengths<N> codeLengths(std::array<uint32_t, N> counts) {
    Lengths<N> lengths{};
    std::array<uint16_t, N> order{};
    std::size_t n = 0;
    for (std::size_t s = 0; s < N; ++s)
        if (counts[s]) order[n++] = uint16_t(s);
    if (n == 0) return lengths;
    if (n == 1) {
        lengths[order[0]] = 1;
        return lengths;
    }
    std::array<uint64_t, 2 * N> weight{};
    std::array<uint16_t, 2 * N> parent{};
    std::array<uint8_t, 2 * N> depth{};
    for (;;) {
        std::sort(order.begin(), order.begin() + std::ptrdiff_t(n),
                  [&](uint16_t x, uint16_t y) { return counts[x] < counts[y] || (counts[x] == counts[y] && x < y); });
        for (std::size_t k = 0; k < n; ++k) weight[k] = counts[order[k]];
        std::size_t leaf = 0, inner = n, next = n;
        const auto lightest = [&] {
            if (leaf < n && (inner == next || weight[leaf] <= weight[inner])) return leaf++;
            return inner++;
        };
        while (next < 2 * n - 1) {
            const std::size_t x = lightest(), y = lightest();
            weight[next] = weight[x] + weight[y];
            parent[x] = parent[y] = uint16_t(next);
            ++next;
        }
        // Parents come after their children: depths from the root down in one pass.
        depth[2 * n - 2] = 0;
        bool fits = true;
        for (std::size_t k = 2 * n - 2; k-- > 0;) {
            depth[k] = uint8_t(depth[parent[k]] + 1);
            if (k < n) fits &= depth[k] <= kMaxLength;
        }
        if (fits) {
            for (std::size_t k = 0; k < n; ++k) lengths[order[k]] = depth[k];
            return lengths;
        }
        for (auto& c : counts)
            if (c) c = (c + 1) / 2;  // flatter counts, shorter longest code
    }
}

uint32_t reversed(uint32_t code, int length) {
    uint32_t r = 0;
    for (int k = 0; k < length; ++k) r |= ((code >> k) & 1u) << (length - 1 - k);
    return r;
}

// Canonical codes (bit-reversed, for the least-significant-first stream).
template <std::size_t N>
std::array<uint16_t, N> codes(const Lengths<N>& lengths) {
    std::array<uint16_t, N> out{};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxLength; ++length) {
        for (std::size_t s = 0; s < N; ++s)
            if (lengths[std::size_t(s)] == length) out[std::size_t(s)] = uint16_t(reversed(code++, length));
        code <<= 1;
    }
    return out;
}

// Lookup by the next kMaxLength bits: symbol and length (0: no such code).
struct Table {
    std::array<uint16_t, 1u << kMaxLength> symbol{};
    std::array<uint8_t, 1u << kMaxLength> length{};
};

template <std::size_t N>
bool buildTable(const Lengths<N>& lengths, Table& table) {
    uint32_t kraft = 0;
    for (uint8_t l : lengths) {
        if (l > kMaxLength) return false;
        if (l) kraft += 1u << (kMaxLength - l);
    }
    if (kraft > (1u << kMaxLength)) return false;  // not a prefix code
    table.length.fill(0);
    const auto c = codes(lengths);
    for (std::size_t s = 0; s < N; ++s) {
        const int l = lengths[std::size_t(s)];
        if (!l) continue;
        for (uint32_t fill = c[std::size_t(s)]; fill < (1u << kMaxLength); fill += 1u << l) {
            table.symbol[fill] = uint16_t(s);
            table.length[fill] = uint8_t(l);
        }
    }
    return true;
}

// Writes into room that the caller sized for the worst case (see encode()).
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint32_t bits, int count) {
        acc_ |= uint64_t(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            const uint32_t word = uint32_t(acc_);
            std::memcpy(out_ + at_, &word, 4);  // little-endian: the first bits first
            at_ += 4;
            acc_ >>= 32;
            filled_ -= 32;
        }
    }
    std::size_t finish() {
        while (filled_ > 0) {
            out_[at_++] = uint8_t(acc_);
            acc_ >>= 8;
            filled_ = std::max(filled_ - 8, 0);
        }
        return at_;
    }

private:
    uint8_t* out_;
    std::size_t at_ = 0;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> in) : in_(in) {}
    uint32_t peek(int count) {
        if (filled_ < count) {
            if (next_ + 8 <= in_.size()) {
                uint64_t word;
                std::memcpy(&word, in_.data() + next_, 8);
                acc_ |= word << filled_;
                const int taken = (63 - filled_) / 8;
                next_ += std::size_t(taken);
                filled_ += taken * 8;
                acc_ &= filled_ >= 64 ? ~uint64_t(0) : (uint64_t(1) << filled_) - 1;
                return uint32_t(acc_ & ((uint64_t(1) << count) - 1));
            }
            // Past the end the stream reads as zeros; endsExactly() tells.
            while (filled_ <= 56) {
                acc_ |= uint64_t(next_ < in_.size() ? in_[next_] : 0) << filled_;
                ++next_;
                filled_ += 8;
            }
        }
        return uint32_t(acc_ & ((uint64_t(1) << count) - 1));
    }
    void skip(int count) {
        acc_ >>= count;
        filled_ -= count;
        used_ += std::size_t(count);
    }
    uint32_t take(int count) {
        const uint32_t v = peek(count);
        skip(count);
        return v;
    }
    // Every bit read lies inside the input, and the input ends with the last used byte.
    bool endsExactly() const { return used_ <= in_.size() * 8 && (used_ + 7) / 8 == in_.size(); }

private:
    std::span<const uint8_t> in_;
    std::size_t next_ = 0, used_ = 0;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

int8_t signedByte(uint8_t b) { return int8_t(b); }
uint8_t zigzag(uint8_t b) { return uint8_t((b << 1) ^ (signedByte(b) < 0 ? 0xFF : 0)); }
uint8_t unzigzag(uint8_t z) { return uint8_t((z >> 1) ^ (0u - (z & 1u))); }

// For a step: each byte's place among -2..2 steps (0..4), or kNotSmall.
constexpr uint8_t kNotSmall = 0xFF;
const std::array<uint8_t, 256>& smallSteps(int step) {
    static const auto tables = [] {
        std::array<std::array<uint8_t, 256>, 4> t{};
        for (int st = 1; st <= 3; ++st)
            for (int b = 0; b < 256; ++b) {
                const int v = int8_t(b);
                t[std::size_t(st)][std::size_t(b)] = v % st == 0 && v / st >= -2 && v / st <= 2 ? uint8_t(v / st + 2) : kNotSmall;
            }
        return t;
    }();
    return tables[std::size_t(step)];
}

// The triple symbol of a pixel, or -1.
int tripleOf(const uint8_t* p, const std::array<uint8_t, 256>& small) {
    const uint8_t a = small[p[0]], b = small[p[1]], c = small[p[2]];
    if ((a | b | c) == kNotSmall || a == kNotSmall || b == kNotSmall || c == kNotSmall) return -1;
    return a * 25 + b * 5 + c;
}

// Whether the eight pixels (24 bytes) at p are all unchanged: still parts of a picture
// are passed over a word at a time.
bool eightStill(const uint8_t* p) {
    uint64_t a, b, c;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    return (a | b | c) == 0;
}

// The positions of the changed pixels, in order; their count. Written without a branch
// per pixel (which pixels changed is as good as random on camera pictures); still
// stretches of eight pixels are passed over at once.
std::size_t changedPixels(const uint8_t* d, std::size_t pixels, uint32_t* changed) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = d + 3 * i;
        if (i + 8 <= pixels && eightStill(p)) {
            i += 7;
            continue;
        }
        changed[n] = uint32_t(i);
        n += (p[0] | p[1] | p[2]) != 0;
    }
    return n;
}

// The step that lets the most bytes of changed pixels be small, from one histogram.
int chooseStep(const uint8_t* d, const uint32_t* changed, std::size_t n) {
    // One histogram per channel, so that increments of the same value in a row (the
    // unchanged channels of changed pixels) do not wait for each other.
    std::array<std::array<uint32_t, 256>, 3> counted{};
    for (std::size_t k = 0; k < n; ++k) {
        const uint8_t* p = d + 3 * std::size_t(changed[k]);
        ++counted[0][p[0]];
        ++counted[1][p[1]];
        ++counted[2][p[2]];
    }
    std::array<uint32_t, 256> histogram{};
    for (std::size_t b = 1; b < 256; ++b) histogram[b] = counted[0][b] + counted[1][b] + counted[2][b];
    int best = 1;
    uint32_t bestFits = 0;
    for (int step = 1; step <= 3; ++step) {
        uint32_t fits = 0;
        const auto& small = smallSteps(step);
        for (int b = 1; b < 256; ++b) fits += small[std::size_t(b)] != kNotSmall ? histogram[std::size_t(b)] : 0;
        if (fits > bestFits) {
            best = step;
            bestFits = fits;
        }
    }
    return best;
}

void putLengths(BitWriter& w, const uint8_t* lengths, int n) {
    for (int s = 0; s < n; ++s) w.put(lengths[s], 4);
}

}  // namespace

std::size_t encode(const uint8_t* d, std::size_t pixels, uint8_t* out, std::size_t room) {
    if (room < 1 || pixels > (std::size_t(1) << 24)) return 0;
    // Room for the most there can be: a token per pixel (a run split in parts is still
    // shorter than its pixels), three escaped bytes per pixel.
    thread_local std::vector<uint32_t> changedRoom, tokenRoom;
    thread_local std::vector<uint8_t> escapedRoom;
    if (tokenRoom.size() < pixels) {
        changedRoom.resize(pixels);
        tokenRoom.resize(pixels);
        escapedRoom.resize(3 * pixels);
    }
    uint32_t* const changed = changedRoom.data();
    const std::size_t changes = changedPixels(d, pixels, changed);
    const int step = chooseStep(d, changed, changes);
    const auto& small = smallSteps(step);
    // Pass 1: symbols and their counts. A run token keeps its length in the upper bits.
    uint32_t* const tokens = tokenRoom.data();
    uint8_t* const escaped = escapedRoom.data();
    std::size_t tokenCount = 0, escapedCount = 0;
    std::array<uint32_t, kPixelSymbols> pixelCounts{};
    std::array<uint32_t, kByteSymbols> byteCounts{};
    const auto addRun = [&](std::size_t run) {
        while (run) {
            const std::size_t part = std::min(run, (std::size_t(1) << kRunClasses) - 1);
            const int k = std::bit_width(part) - 1;
            tokens[tokenCount++] = uint32_t(kRunBase + k) | uint32_t(part) << 8;
            ++pixelCounts[std::size_t(kRunBase + k)];
            run -= part;
        }
    };
    std::size_t next = 0;  // the pixel after the last changed one
    for (std::size_t k = 0; k < changes; ++k) {
        const std::size_t i = changed[k];
        if (i > next) addRun(i - next);
        next = i + 1;
        const uint8_t* p = d + 3 * i;
        const int triple = tripleOf(p, small);
        if (triple >= 0) {
            tokens[tokenCount++] = uint32_t(triple);
            ++pixelCounts[std::size_t(triple)];
        } else {
            tokens[tokenCount++] = kEscape;
            ++pixelCounts[kEscape];
            for (int c = 0; c < 3; ++c) {
                escaped[escapedCount++] = zigzag(p[c]);
                ++byteCounts[zigzag(p[c])];
            }
        }
    }
    addRun(pixels - next);

    // Pass 2: the header and the bits.
    const Lengths<kPixelSymbols> pixelLengths = codeLengths<kPixelSymbols>(pixelCounts);
    const Lengths<kByteSymbols> byteLengths = codeLengths<kByteSymbols>(byteCounts);
    const auto pixelCodes = codes(pixelLengths);
    const auto byteCodes = codes(byteLengths);
    // Worst case: the header and, per pixel, a code and three escaped bytes (up to 48
    // bits); a run's code and its extra bits take less.
    const std::size_t worst = 1 + (4 * (kPixelSymbols + kByteSymbols) + 48 * pixels) / 8 + 8;
    thread_local std::vector<uint8_t> bits;
    bits.resize(worst);
    BitWriter w(bits.data());
    putLengths(w, pixelLengths.data(), kPixelSymbols);
    if (pixelLengths[kEscape]) putLengths(w, byteLengths.data(), kByteSymbols);
    std::size_t nextEscaped = 0;
    for (std::size_t n = 0; n < tokenCount; ++n) {
        const uint32_t t = tokens[n];
        const int s = int(t & 0xFF);
        const uint32_t code = pixelCodes[std::size_t(s)];
        const int length = pixelLengths[std::size_t(s)];
        if (s >= kRunBase) {
            // The code and the run's extra bits in one go (at most 12 + 14 bits).
            const int k = s - kRunBase;
            w.put(code | ((t >> 8) - (1u << k)) << length, length + k);
        } else {
            w.put(code, length);
            if (s == kEscape)
                for (int c = 0; c < 3; ++c, ++nextEscaped)
                    w.put(byteCodes[escaped[nextEscaped]], byteLengths[escaped[nextEscaped]]);
        }
    }
    const std::size_t size = w.finish();
    if (1 + size > room) return 0;
    out[0] = uint8_t(step);
    std::memcpy(out + 1, bits.data(), size);
    return 1 + size;
}

bool decode(std::span<const uint8_t> coded, std::size_t pixels, uint8_t* d) {
    if (coded.size() < 2 || !d) return false;
    const int step = coded[0];
    if (step < 1 || step > kMaxStep) return false;
    BitReader r(coded.subspan(1));
    Lengths<kPixelSymbols> pixelLengths{};
    for (auto& l : pixelLengths) l = uint8_t(r.take(4));
    thread_local Table pixelTable, byteTable;
    if (!buildTable(pixelLengths, pixelTable)) return false;
    if (pixelLengths[kEscape]) {
        Lengths<kByteSymbols> byteLengths{};
        for (auto& l : byteLengths) l = uint8_t(r.take(4));
        if (!buildTable(byteLengths, byteTable)) return false;
    }
    // The three bytes of each triple at this step.
    std::array<std::array<uint8_t, 3>, kTriples> triples;
    for (int t = 0; t < kTriples; ++t)
        triples[std::size_t(t)] = {uint8_t((t / 25 - 2) * step), uint8_t((t / 5 % 5 - 2) * step),
                                   uint8_t((t % 5 - 2) * step)};
    // Zeros first, so a run only moves on.
    std::memset(d, 0, pixels * 3);
    std::size_t i = 0;
    while (i < pixels) {
        const uint32_t bits = r.peek(kMaxLength);
        const int length = pixelTable.length[bits];
        if (!length) return false;
        const int s = pixelTable.symbol[bits];
        r.skip(length);
        uint8_t* p = d + 3 * i;
        if (s < kTriples) {
            if (std::size_t(s) == kZeroTriple) return false;
            std::memcpy(p, triples[std::size_t(s)].data(), 3);
            ++i;
        } else if (s == kEscape) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t b = r.peek(kMaxLength);
                const int l = byteTable.length[b];
                if (!l) return false;
                r.skip(l);
                p[c] = unzigzag(uint8_t(byteTable.symbol[b]));
            }
            ++i;
        } else {
            const int k = s - kRunBase;
            const std::size_t run = (std::size_t(1) << k) + r.take(k);
            if (run > pixels - i) return false;
            i += run;
        }
    }
    return r.endsExactly();
}

}  // namespace plx::engine::entropy
