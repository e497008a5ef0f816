// Frame coding of the engine on the synthetic test sequence: full and difference frames
// coded and decoded, against copying the raw frame and against zlib on the raw frame.
// The bytes_per_frame counters give the size that goes on the wire.
#include "video_engine/frame_codec.h"
#include "video_engine/test_pattern.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace plx::engine;
using Frame = std::vector<uint8_t>;
constexpr uint32_t kSequence = 64;

// The test sequence; with `noisy`, a camera's sensor noise of up to two steps on top.
const std::vector<Frame>& sequence(bool noisy) {
    static const auto make = [](bool withNoise) {
        std::vector<Frame> frames(kSequence, Frame(kFrameBytes));
        std::mt19937 random(7);
        for (uint32_t i = 0; i < kSequence; ++i) {
            renderTestPattern(i, frames[i].data());
            if (withNoise)
                for (auto& b : frames[i]) b = uint8_t(std::clamp(int(b) + int(random() % 5) - 2, 0, 255));
        }
        return frames;
    };
    static const std::vector<Frame> clean = make(false), noise = make(true);
    return noisy ? noise : clean;
}

void report(benchmark::State& state, double bytes) {
    state.counters["bytes_per_frame"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void BM_RawFrameCopy(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    Frame out(kFrameBytes);
    uint32_t i = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), frames[i++ % kSequence].data(), kFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, double(state.iterations()) * double(kFrameBytes));
}

void BM_ZlibOnRawFrame(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    Frame out(compressBound(kFrameBytes));
    uint32_t i = 0;
    double bytes = 0;
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, frames[i++ % kSequence].data(), kFrameBytes, 6);
        bytes += double(size);
    }
    report(state, bytes);
}

void BM_ZlibOnRawFrameDecode(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    std::vector<Frame> coded(kSequence);
    for (uint32_t k = 0; k < kSequence; ++k) {
        uLongf size = compressBound(kFrameBytes);
        coded[k].resize(size);
        compress2(coded[k].data(), &size, frames[k].data(), kFrameBytes, 6);
        coded[k].resize(size);
    }
    Frame out(kFrameBytes);
    uint32_t i = 0;
    for (auto _ : state) {
        const Frame& c = coded[i++ % kSequence];
        uLongf size = kFrameBytes;
        uncompress(out.data(), &size, c.data(), uLong(c.size()));
    }
    report(state, 0);
}

void BM_EncodeFullFrame(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    Frame out(kFrameBytes);
    uint32_t i = 0;
    double bytes = 0;
    for (auto _ : state) {
        const std::size_t size = encodeFullFrame(frames[i++ % kSequence], out.data());
        bytes += double(size ? size : kFrameBytes);  // not smaller: sent raw
    }
    report(state, bytes);
}

void BM_DecodeFullFrame(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    std::vector<Frame> coded(kSequence, Frame(kFrameBytes));
    for (uint32_t k = 0; k < kSequence; ++k) coded[k].resize(encodeFullFrame(frames[k], coded[k].data()));
    Frame out(kFrameBytes);
    uint32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(decodeFrame(coded[i++ % kSequence], out.data()));
    report(state, 0);
}

// The sender's step for one frame: difference against the last sent result, coding, and
// the new result (threshold 3, as for nine of ten difference frames).
void BM_EncodeDeltaFrame(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    Frame reference = frames[0], difference(kFrameBytes), out(kFrameBytes);
    uint32_t i = 1;
    double bytes = 0;
    for (auto _ : state) {
        const Frame& frame = frames[i++ % kSequence];
        deltaFrame(reference.data(), frame.data(), kFrameBytes, 3, difference.data());
        const std::size_t size = encodeDeltaFrame(difference, out.data());
        if (size) {
            applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
            bytes += double(size);
        } else {
            reference = frame;
            bytes += double(kFrameBytes);
        }
    }
    report(state, bytes);
}

void BM_DecodeDeltaFrame(benchmark::State& state) {
    const auto& frames = sequence(state.range(0));
    std::vector<Frame> coded(kSequence, Frame(kFrameBytes));
    Frame reference = frames[0], difference(kFrameBytes);
    for (uint32_t k = 1; k < kSequence; ++k) {
        deltaFrame(reference.data(), frames[k].data(), kFrameBytes, 3, difference.data());
        coded[k].resize(encodeDeltaFrame(difference, coded[k].data()));
        applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
    }
    Frame shown = frames[0], decoded(kFrameBytes);
    uint32_t i = 0;
    for (auto _ : state) {
        const Frame& c = coded[1 + i++ % (kSequence - 1)];
        if (decodeFrame(c, decoded.data())) applyDelta(shown.data(), decoded.data(), kFrameBytes, shown.data());
    }
    report(state, 0);
}

}  // namespace

// Argument 0: the clean test sequence; 1: with sensor noise.
BENCHMARK(BM_RawFrameCopy)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibOnRawFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibOnRawFrameDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeFullFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeFullFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeDeltaFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeDeltaFrame)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
