// Frame coding of the engine, full frames and the sender's difference frames, on three
// sequences: the clean test pattern, the test pattern with sensor noise, and a camera-like
// scene (slow pan, moving head, noise). Baseline in the same run: zlib (level 6) of the
// raw frame and back. Counters: size_vs_raw (bytes on the wire over 57600) and
// time_vs_zlib (time over the baseline's time for the same frames).
#include "bench/camera_scene.h"
#include "bench/ratio.h"
#include "video_engine/frame_codec.h"
#include "video_engine/test_pattern.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace plx::engine;
using Frame = std::vector<uint8_t>;

// The program's thresholds: 3, and 2 for every tenth difference frame.
constexpr int kNormalThreshold = 3, kLowThreshold = 2, kLowEvery = 10;

const std::vector<Frame>& sequence(int which) {
    static const auto pattern = [](bool noisy) {
        std::vector<Frame> frames(64, Frame(kFrameBytes));
        std::mt19937 random(7);
        for (uint32_t i = 0; i < frames.size(); ++i) {
            renderTestPattern(i, frames[i].data());
            if (noisy)
                for (auto& b : frames[i]) b = uint8_t(std::clamp(int(b) + int(random() % 5) - 2, 0, 255));
        }
        return frames;
    };
    static const std::vector<Frame> all[3] = {pattern(false), pattern(true), plx::bench::cameraScene(120, true)};
    return all[which];
}

// Baseline: zlib of the raw frame and back, seconds per frame over the sequence.
double zlibSecondsPerFrame(const std::vector<Frame>& frames) {
    Frame coded(compressBound(kFrameBytes)), out(kFrameBytes);
    std::size_t i = 0;
    return plx::bench::secondsPerCall([&] {
        uLongf size = uLongf(coded.size());
        compress2(coded.data(), &size, frames[i++ % frames.size()].data(), kFrameBytes, 6);
        uLongf outSize = kFrameBytes;
        uncompress(out.data(), &outSize, coded.data(), size);
    });
}

// The baseline itself, for its size and time per frame.
void BM_ZlibRawFrame(benchmark::State& state) {
    const auto& frames = sequence(int(state.range(0)));
    Frame coded(compressBound(kFrameBytes)), out(kFrameBytes);
    std::size_t i = 0;
    double bytes = 0;
    const double seconds = plx::bench::timedLoop(state, [&] {
        uLongf size = uLongf(coded.size());
        compress2(coded.data(), &size, frames[i++ % frames.size()].data(), kFrameBytes, 6);
        uLongf outSize = kFrameBytes;
        uncompress(out.data(), &outSize, coded.data(), size);
        bytes += double(size);
    });
    state.counters["size_vs_raw"] = bytes / double(state.iterations()) / double(kFrameBytes);
    state.counters["ms_per_frame"] = seconds * 1e3;
}

// A full frame coded and decoded.
void BM_FullFrame(benchmark::State& state) {
    const auto& frames = sequence(int(state.range(0)));
    const double baseline = zlibSecondsPerFrame(frames);
    Frame coded(kFrameBytes), decoded(kFrameBytes);
    std::size_t i = 0;
    double bytes = 0;
    bool exact = true;
    const double seconds = plx::bench::timedLoop(state, [&] {
        const Frame& frame = frames[i++ % frames.size()];
        const std::size_t size = encodeFullFrame(frame, coded.data());
        if (size) {
            exact &= decodeFrame({coded.data(), size}, decoded.data()) && decoded == frame;
            bytes += double(size);
        } else {
            bytes += double(kFrameBytes);  // sent raw
        }
    });
    if (!exact) state.SkipWithError("decoded frame differs");
    state.counters["size_vs_raw"] = bytes / double(state.iterations()) / double(kFrameBytes);
    state.counters["ms_per_frame"] = seconds * 1e3;
    plx::bench::reportTime(state, "zlib", baseline, seconds);
}

// One frame through the sender (difference against its reference with the program's
// threshold, coding, its new result) and through the receiver (decoding, applying).
void BM_DeltaFrame(benchmark::State& state) {
    const auto& frames = sequence(int(state.range(0)));
    const double baseline = zlibSecondsPerFrame(frames);
    Frame reference = frames[0], peer = frames[0], difference(kFrameBytes), coded(kFrameBytes), decoded(kFrameBytes);
    std::size_t i = 1;
    int counter = 0;
    double bytes = 0;
    bool exact = true;
    const double seconds = plx::bench::timedLoop(state, [&] {
        const Frame& frame = frames[i++ % frames.size()];
        const int threshold = ++counter == kLowEvery ? (counter = 0, kLowThreshold) : kNormalThreshold;
        deltaFrame(reference.data(), frame.data(), kFrameBytes, threshold, difference.data());
        const std::size_t size = encodeDeltaFrame(difference, coded.data());
        if (size) {
            applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
            if (decodeFrame({coded.data(), size}, decoded.data()))
                applyDelta(peer.data(), decoded.data(), kFrameBytes, peer.data());
            else
                exact = false;
            bytes += double(size);
        } else {
            reference = frame;  // sent raw
            peer = frame;
            bytes += double(kFrameBytes);
        }
    });
    if (!exact || peer != reference) state.SkipWithError("the peer shows another frame than the sender's reference");
    state.counters["size_vs_raw"] = bytes / double(state.iterations()) / double(kFrameBytes);
    state.counters["ms_per_frame"] = seconds * 1e3;
    plx::bench::reportTime(state, "zlib", baseline, seconds);
}

}  // namespace

// Argument 0: the clean test pattern; 1: the test pattern with noise; 2: the camera scene.
BENCHMARK(BM_ZlibRawFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK(BM_FullFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK(BM_DeltaFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK_MAIN();
