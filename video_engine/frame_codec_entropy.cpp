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
    // The leaves as count and symbol in one key: sorted by count, then by symbol.
    std::array<uint64_t, N> order{};
    std::size_t n = 0;
    for (std::size_t s = 0; s < N; ++s)
        if (counts[s]) order[n++] = s;
    if (n == 0) return lengths;
    if (n == 1) {
        lengths[order[0]] = 1;
        return lengths;
    }
    std::array<uint64_t, 2 * N> weight{};
    std::array<uint16_t, 2 * N> parent{};
    std::array<uint8_t, 2 * N> depth{};
    for (;;) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t s = order[k] & 0xFFFF;
            order[k] = uint64_t(counts[s]) << 16 | s;
        }
        std::sort(order.begin(), order.begin() + std::ptrdiff_t(n));
        for (std::size_t k = 0; k < n; ++k) weight[k] = order[k] >> 16;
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
            for (std::size_t k = 0; k < n; ++k) lengths[order[k] & 0xFFFF] = depth[k];
            return lengths;
        }
        for (auto& c : counts)
            if (c) c = (c + 1) / 2;  // flatter counts, shorter longest code
    }
}

// The code's bits in the opposite order: the stream is least significant first.
uint32_t reversed(uint32_t code, int length) {
    uint32_t r = code;
    r = (r & 0x5555u) << 1 | (r >> 1 & 0x5555u);
    r = (r & 0x3333u) << 2 | (r >> 2 & 0x3333u);
    r = (r & 0x0F0Fu) << 4 | (r >> 4 & 0x0F0Fu);
    r = (r & 0x00FFu) << 8 | (r >> 8 & 0x00FFu);
    return r >> (16 - length);
}

// Canonical codes (bit-reversed, for the least-significant-first stream): the codes of a
// length follow each other in the order of the symbols, after those of shorter lengths.
template <std::size_t N>
std::array<uint16_t, N> codes(const Lengths<N>& lengths) {
    std::array<uint32_t, kMaxLength + 1> count{}, next{};
    for (uint8_t l : lengths) ++count[l];
    uint32_t code = 0;
    for (int length = 1; length <= kMaxLength; ++length) {
        next[std::size_t(length)] = code;
        code = (code + count[std::size_t(length)]) << 1;
    }
    std::array<uint16_t, N> out{};
    for (std::size_t s = 0; s < N; ++s)
        if (const int l = lengths[s]) out[s] = uint16_t(reversed(next[std::size_t(l)]++, l));
    return out;
}

// Lookup by the next kMaxLength bits: the symbol in the low byte, the code's length above
// it (0: no such code).
using Table = std::array<uint16_t, 1u << kMaxLength>;

// `refused` is a symbol that may have a length but must not occur: its entries stay 0.
template <std::size_t N>
bool buildTable(const Lengths<N>& lengths, Table& table, std::size_t refused = N) {
    static_assert(N <= 256);
    uint32_t kraft = 0;
    for (uint8_t l : lengths) {
        if (l > kMaxLength) return false;
        if (l) kraft += 1u << (kMaxLength - l);
    }
    if (kraft > (1u << kMaxLength)) return false;  // not a prefix code
    if (kraft < (1u << kMaxLength)) table.fill(0);  // a complete code fills every entry
    const auto c = codes(lengths);
    for (std::size_t s = 0; s < N; ++s) {
        const int l = lengths[s];
        if (!l) continue;
        const uint16_t entry = s == refused ? 0 : uint16_t(l << 8 | int(s));
        for (uint32_t fill = c[s]; fill < (1u << kMaxLength); fill += 1u << l) table[fill] = entry;
    }
    return true;
}

// Writes into room that the caller sized for the worst case and 8 bytes more (see
// writeBits()): every put stores a whole word and moves on by the bytes it filled.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint64_t bits, int count) {  // count <= 56
        acc_ |= bits << filled_;
        filled_ += count;
        std::memcpy(out_ + at_, &acc_, 8);  // little-endian: the first bits first
        at_ += std::size_t(filled_ >> 3);
        acc_ >>= filled_ & ~7;
        filled_ &= 7;
    }
    std::size_t finish() {
        if (filled_ > 0) out_[at_++] = uint8_t(acc_);
        filled_ = 0;
        acc_ = 0;
        return at_;
    }

private:
    uint8_t* out_;
    std::size_t at_ = 0;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

// After refill() at least 56 bits are at hand; past the end the stream reads as zeros,
// and endsExactly() tells whether any of those were used.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> in) : in_(in) {}
    void refill() {
        if (next_ + 8 <= in_.size()) {
            // A whole word; the bits above `filled_` that it sets again are the same
            // stream bits, so they need no clearing.
            uint64_t word;
            std::memcpy(&word, in_.data() + next_, 8);
            acc_ |= word << filled_;
            next_ += std::size_t((63 - filled_) >> 3);
            filled_ |= 56;
            return;
        }
        while (filled_ <= 56) {
            acc_ |= uint64_t(next_ < in_.size() ? in_[next_] : 0) << filled_;
            ++next_;
            filled_ += 8;
        }
    }
    uint32_t peek(int count) const { return uint32_t(acc_ & ((uint64_t(1) << count) - 1)); }
    void skip(int count) {
        acc_ >>= count;
        filled_ -= count;
    }
    uint32_t take(int count) {
        const uint32_t v = peek(count);
        skip(count);
        return v;
    }
    // Every bit read lies inside the input, and the input ends with the last used byte.
    bool endsExactly() const {
        const std::size_t used = next_ * 8 - std::size_t(filled_);
        return used <= in_.size() * 8 && (used + 7) / 8 == in_.size();
    }

private:
    std::span<const uint8_t> in_;
    std::size_t next_ = 0;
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

// The triple symbol of a pixel, or kEscape.
int tripleOf(const uint8_t* p, const std::array<uint8_t, 256>& small) {
    const unsigned a = small[p[0]], b = small[p[1]], c = small[p[2]];
    return (a | b | c) & 0x80 ? kEscape : int(a * 25 + b * 5 + c);  // kNotSmall has the top bit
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

// The positions of the changed pixels, in order; their count. Still blocks of eight
// pixels are passed over at once, the others without a branch per pixel (which pixels
// changed is as good as random on camera pictures).
std::size_t changedPixels(const uint8_t* d, std::size_t pixels, uint32_t* changed) {
    std::size_t n = 0, i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const uint8_t* p = d + 3 * i;
        if (eightStill(p)) continue;
        for (std::size_t j = 0; j < 8; ++j, p += 3) {
            changed[n] = uint32_t(i + j);
            n += (p[0] | p[1] | p[2]) != 0;
        }
    }
    for (; i < pixels; ++i) {
        const uint8_t* p = d + 3 * i;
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

// The per-thread work areas of encode(), large enough for `pixels`: a token per pixel (a
// run split in parts is still shorter than its pixels), three escaped bytes per pixel.
struct EncodeRoom {
    std::vector<uint32_t> changed, tokens;
    std::vector<uint8_t> escaped;
};

EncodeRoom& encodeRoom(std::size_t pixels) {
    thread_local EncodeRoom room;
    if (room.tokens.size() < pixels) {
        room.changed.resize(pixels);
        room.tokens.resize(pixels);
        room.escaped.resize(3 * pixels);
    }
    return room;
}

// Pass 1 of encode(): the frame as symbols, and their counts. A run token keeps its extra
// bits (the length less the class's least) in the upper bits.
struct Symbols {
    uint32_t* tokens;
    uint8_t* escaped;
    std::size_t tokenCount = 0, escapedCount = 0;
    std::array<uint32_t, kPixelSymbols> pixelCounts{};
    std::array<uint32_t, kByteSymbols> byteCounts{};
};

void addRun(Symbols& out, std::size_t run) {
    while (run) {
        const std::size_t part = std::min(run, (std::size_t(1) << kRunClasses) - 1);
        const int k = std::bit_width(part) - 1;
        out.tokens[out.tokenCount++] = uint32_t(kRunBase + k) | uint32_t(part - (std::size_t(1) << k)) << 8;
        ++out.pixelCounts[std::size_t(kRunBase + k)];
        run -= part;
    }
}

void addChangedPixel(Symbols& out, const uint8_t* p, const std::array<uint8_t, 256>& small) {
    const int symbol = tripleOf(p, small);
    out.tokens[out.tokenCount++] = uint32_t(symbol);
    ++out.pixelCounts[std::size_t(symbol)];
    if (symbol == kEscape)
        for (int c = 0; c < 3; ++c) {
            out.escaped[out.escapedCount++] = zigzag(p[c]);
            ++out.byteCounts[zigzag(p[c])];
        }
}

void collectSymbols(const uint8_t* d, std::size_t pixels, const uint32_t* changed, std::size_t changes,
                    const std::array<uint8_t, 256>& small, Symbols& out) {
    std::size_t next = 0;  // the pixel after the last changed one
    for (std::size_t k = 0; k < changes; ++k) {
        const std::size_t i = changed[k];
        if (i > next) addRun(out, i - next);
        next = i + 1;
        addChangedPixel(out, d + 3 * i, small);
    }
    addRun(out, pixels - next);
}

// Per pixel symbol: its code, its length (bits 16..), and with a run's extra bits the
// length of the whole token (bits 24..).
std::array<uint32_t, kPixelSymbols> pixelCodeWords(const Lengths<kPixelSymbols>& lengths) {
    std::array<uint32_t, kPixelSymbols> words{};
    const auto c = codes(lengths);
    for (std::size_t s = 0; s < std::size_t(kPixelSymbols); ++s) {
        const uint32_t extra = s >= std::size_t(kRunBase) ? uint32_t(s - kRunBase) : 0;
        words[s] = c[s] | uint32_t(lengths[s]) << 16 | (lengths[s] + extra) << 24;
    }
    return words;
}

// Per byte symbol: its code and its length (bits 16..).
std::array<uint32_t, kByteSymbols> byteCodeWords(const Lengths<kByteSymbols>& lengths) {
    std::array<uint32_t, kByteSymbols> words{};
    const auto c = codes(lengths);
    for (std::size_t s = 0; s < std::size_t(kByteSymbols); ++s) words[s] = c[s] | uint32_t(lengths[s]) << 16;
    return words;
}

// Pass 2 of encode(): each token's code, a run's extra bits and an escape's bytes.
void putTokens(BitWriter& w, const Symbols& symbols, const std::array<uint32_t, kPixelSymbols>& pixelCodes,
               const std::array<uint32_t, kByteSymbols>& byteCodes) {
    const uint8_t* nextEscaped = symbols.escaped;
    for (std::size_t n = 0; n < symbols.tokenCount; ++n) {
        const uint32_t t = symbols.tokens[n];
        const uint32_t e = pixelCodes[t & 0xFF];
        // The code and a run's extra bits in one go (at most 12 + 14 bits); a triple has
        // no extra bits, so t >> 8 is 0.
        uint64_t word = uint64_t(e & 0xFFFF) | uint64_t(t >> 8) << (e >> 16 & 0xFF);
        int count = int(e >> 24);
        if ((t & 0xFF) == uint32_t(kEscape)) {
            // With the three bytes: at most 12 + 3 * 12 bits.
            for (int c = 0; c < 3; ++c) {
                const uint32_t b = byteCodes[*nextEscaped++];
                word |= uint64_t(b & 0xFFFF) << count;
                count += int(b >> 16);
            }
        }
        w.put(word, count);
    }
}

// The header (the code lengths) and the tokens' bits into a per-thread buffer; its size.
std::size_t writeBits(const Symbols& symbols, std::size_t pixels, std::vector<uint8_t>& bits) {
    const Lengths<kPixelSymbols> pixelLengths = codeLengths<kPixelSymbols>(symbols.pixelCounts);
    const bool escapes = pixelLengths[kEscape] != 0;
    const Lengths<kByteSymbols> byteLengths = escapes ? codeLengths<kByteSymbols>(symbols.byteCounts)
                                                      : Lengths<kByteSymbols>{};
    const auto pixelCodes = pixelCodeWords(pixelLengths);
    const auto byteCodes = escapes ? byteCodeWords(byteLengths) : std::array<uint32_t, kByteSymbols>{};
    // Worst case: the header and, per pixel, a code and three escaped bytes (up to 48
    // bits); a run's code and its extra bits take less. 8 bytes more for the writer.
    const std::size_t worst = 1 + (4 * (kPixelSymbols + kByteSymbols) + 48 * pixels) / 8 + 8;
    if (bits.size() < worst) bits.resize(worst);
    BitWriter w(bits.data());
    putLengths(w, pixelLengths.data(), kPixelSymbols);
    if (escapes) putLengths(w, byteLengths.data(), kByteSymbols);
    putTokens(w, symbols, pixelCodes, byteCodes);
    return w.finish();
}

}  // namespace

std::size_t encode(const uint8_t* d, std::size_t pixels, uint8_t* out, std::size_t room) {
    if (room < 1 || pixels > (std::size_t(1) << 24)) return 0;
    EncodeRoom& work = encodeRoom(pixels);
    uint32_t* const changed = work.changed.data();
    const std::size_t changes = changedPixels(d, pixels, changed);
    const int step = chooseStep(d, changed, changes);
    Symbols symbols{work.tokens.data(), work.escaped.data()};
    collectSymbols(d, pixels, changed, changes, smallSteps(step), symbols);
    thread_local std::vector<uint8_t> bits;
    const std::size_t size = writeBits(symbols, pixels, bits);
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
    const auto readLengths = [&r](auto& lengths) {
        for (auto& l : lengths) {
            r.refill();
            l = uint8_t(r.take(4));
        }
    };
    Lengths<kPixelSymbols> pixelLengths{};
    readLengths(pixelLengths);
    thread_local Table pixelTable, byteTable;
    // The zero triple is never sent (zeros are runs): its code, if any, is refused.
    if (!buildTable(pixelLengths, pixelTable, kZeroTriple)) return false;
    if (pixelLengths[kEscape]) {
        Lengths<kByteSymbols> byteLengths{};
        readLengths(byteLengths);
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
        // One refill covers the longest pixel: an escape's code and three byte codes
        // (48 bits), or a run's code and its extra bits (26).
        r.refill();
        const uint16_t entry = pixelTable[r.peek(kMaxLength)];
        const int length = entry >> 8;
        if (!length) return false;
        const int s = entry & 0xFF;
        r.skip(length);
        uint8_t* p = d + 3 * i;
        if (s < kTriples) {
            std::memcpy(p, triples[std::size_t(s)].data(), 3);
            ++i;
        } else if (s == kEscape) {
            for (int c = 0; c < 3; ++c) {
                const uint16_t e = byteTable[r.peek(kMaxLength)];
                if (!(e >> 8)) return false;
                r.skip(e >> 8);
                p[c] = unzigzag(uint8_t(e));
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
