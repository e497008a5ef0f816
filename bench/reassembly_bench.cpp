// Joining 57600-byte video messages from their pieces, against plainly copying the same
// pieces into a buffer, in the same run. The whole receive path is in receive_path_bench.
#include "bench/ratio.h"
#include "call/reassembly.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrame = 57600;
constexpr std::size_t kPieceLimit = 32767;
constexpr int kMessages = 32;

struct Piece {
    std::string bytes;
    bool complete;
};

// The pieces a data connection delivers for kMessages video messages of pseudo-random bytes.
const std::vector<Piece>& pieces() {
    static const std::vector<Piece> all = [] {
        std::vector<Piece> out;
        std::uint32_t seed = 12345;
        for (int m = 0; m < kMessages; ++m) {
            std::string payload(kFrame, '\0');
            for (auto& c : payload) {
                seed = seed * 1664525u + 1013904223u;
                c = static_cast<char>(seed >> 24);
            }
            // Keep the marker out so each message is exactly two limit-cut pieces and a tail.
            for (std::size_t i = 0; i + 2 < payload.size(); ++i)
                if (payload.compare(i, 3, "<E>") == 0) payload[i] = '(';
            char header[9];
            std::snprintf(header, sizeof header, "VID%05zu", kFrame);
            const std::string msg = header + payload;  // the marker is cut off already
            std::size_t at = 0;
            while (msg.size() - at > kPieceLimit) {
                out.push_back({msg.substr(at, kPieceLimit), false});
                at += kPieceLimit;
            }
            out.push_back({msg.substr(at), true});
        }
        return out;
    }();
    return all;
}

std::int64_t streamBytes() {
    std::int64_t n = 0;
    for (const auto& p : pieces()) n += static_cast<std::int64_t>(p.bytes.size());
    return n;
}

// Baseline: the same pieces appended to one buffer that is emptied after each message.
void plainCopy(std::string& buffer) {
    for (const auto& p : pieces()) {
        buffer.append(p.bytes);
        if (p.complete) {
            benchmark::DoNotOptimize(buffer.data());
            buffer.clear();
        }
    }
}

void BM_PlainCopy(benchmark::State& state) {
    std::string buffer;
    for (auto _ : state) plainCopy(buffer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * streamBytes());
}

void BM_Reassembly(benchmark::State& state) {
    std::string buffer;
    const double baseline = plx::bench::secondsPerCall([&] { plainCopy(buffer); });
    const auto& ps = pieces();
    plx::Reassembler r;
    std::int64_t delivered = 0;
    const plx::Reassembler::Deliver deliver = [&](std::string_view m, std::int32_t) {
        benchmark::DoNotOptimize(m.data());
        ++delivered;
    };
    const double seconds = plx::bench::timedLoop(state, [&] {
        for (const auto& p : ps) r.receive(p.bytes, p.complete, deliver);
    });
    if (delivered != static_cast<std::int64_t>(state.iterations()) * kMessages) state.SkipWithError("messages lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * streamBytes());
    plx::bench::reportSpeed(state, "plain_copy", baseline, seconds);
}

}  // namespace

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_Reassembly);
BENCHMARK_MAIN();
