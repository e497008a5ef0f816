// Frame coding of the engine, full frames and the sender's difference frames, on three
// sequences: the clean test pattern, the test pattern with sensor noise, and a camera-like
// scene (slow pan, moving head, noise). Baseline in the same run: zlib (level 6) of the
// raw frame and back. Counters: size_vs_raw (bytes on the wire over 57600) and
// time_vs_zlib (time over the baseline's time for the same frames). Difference frames go
// through what the program does: the capture thread's noise filter, the sender's
// difference, coding and new reference, and the receiver's decoding; peer_error is how far
// the peer's picture is from the scene without noise (mean per byte, over one period).
#include "bench/camera_scene.h"
#include "bench/ratio.h"
#include "video_engine/frame_codec.h"
#include "video_engine/temporal_filter.h"
#include "video_engine/test_pattern.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace plx::engine;
using Frame = std::vector<uint8_t>;

// The program's thresholds: 3, and 2 for every tenth difference frame.
constexpr int kNormalThreshold = 3, kLowThreshold = 2, kLowEvery = 10;

// The sequences as the camera gives them (noisy) and without noise.
const std::vector<Frame>& sequence(int which, bool clean = false) {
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
    static const std::vector<Frame> noiseless[3] = {all[0], all[0], plx::bench::cameraScene(120, false)};
    return clean ? noiseless[which] : all[which];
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

// The program's road of one captured frame: the capture thread filters it, the sender
// takes its difference against the reference with the program's threshold, codes it and
// makes its new reference; the receiver decodes and applies it.
struct Road {
    explicit Road(const Frame& first) : reference(first), peer(first) {}
    // Bytes on the wire for the frame; false when the peer's picture differs from the
    // sender's reference.
    bool step(const Frame& captured, double& bytes) {
        frame = captured;
        filter.apply(frame.data());
        const int threshold = ++counter == kLowEvery ? (counter = 0, kLowThreshold) : kNormalThreshold;
        deltaFrame(reference.data(), frame.data(), kFrameBytes, threshold, difference.data());
        const std::size_t size = encodeDeltaFrame(difference, coded.data());
        if (!size) {
            reference = frame;  // sent raw
            peer = frame;
            bytes += double(kFrameBytes);
            return true;
        }
        bytes += double(size);
        applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
        if (!decodeFrame({coded.data(), size}, decoded.data())) return false;
        applyDelta(peer.data(), decoded.data(), kFrameBytes, peer.data());
        return true;
    }
    TemporalFilter filter;
    Frame reference, peer, frame, difference = Frame(kFrameBytes), coded = Frame(kFrameBytes),
                                  decoded = Frame(kFrameBytes);
    int counter = 0;
};

// Mean distance per byte of the peer's picture from the noiseless scene over the second
// period of the sequence (the first lets the filter settle).
double peerError(int which) {
    const auto& frames = sequence(which);
    const auto& clean = sequence(which, true);
    Frame first = frames[0];
    Road road(first);
    road.filter.apply(first.data());
    double bytes = 0, error = 0;
    for (std::size_t i = 1; i < 2 * frames.size(); ++i) {
        road.step(frames[i % frames.size()], bytes);
        if (i < frames.size()) continue;
        const Frame& truth = clean[i % frames.size()];
        for (std::size_t k = 0; k < kFrameBytes; ++k) error += std::abs(int(road.peer[k]) - int(truth[k]));
    }
    return error / double(frames.size()) / double(kFrameBytes);
}

void BM_DeltaFrame(benchmark::State& state) {
    const int which = int(state.range(0));
    const auto& frames = sequence(which);
    const double baseline = zlibSecondsPerFrame(frames);
    // The first frame went out whole; the filter started on it.
    Frame first = frames[0];
    Road road(first);
    road.filter.apply(first.data());
    std::size_t i = 1;
    double bytes = 0;
    bool exact = true;
    const double seconds = plx::bench::timedLoop(state, [&] { exact &= road.step(frames[i++ % frames.size()], bytes); });
    if (!exact || road.peer != road.reference)
        state.SkipWithError("the peer shows another frame than the sender's reference");
    state.counters["size_vs_raw"] = bytes / double(state.iterations()) / double(kFrameBytes);
    state.counters["ms_per_frame"] = seconds * 1e3;
    state.counters["peer_error"] = peerError(which);
    plx::bench::reportTime(state, "zlib", baseline, seconds);
}

// The capture thread's noise filter alone, against the same baseline.
void BM_TemporalFilter(benchmark::State& state) {
    const auto& frames = sequence(int(state.range(0)));
    const double baseline = zlibSecondsPerFrame(frames);
    TemporalFilter filter;
    Frame frame(kFrameBytes);
    std::size_t i = 0;
    const double seconds = plx::bench::timedLoop(state, [&] {
        frame = frames[i++ % frames.size()];
        filter.apply(frame.data());
        benchmark::DoNotOptimize(frame.data());
    });
    state.counters["ms_per_frame"] = seconds * 1e3;
    plx::bench::reportTime(state, "zlib", baseline, seconds);
}

}  // namespace

// Argument 0: the clean test pattern; 1: the test pattern with noise; 2: the camera scene.
BENCHMARK(BM_ZlibRawFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK(BM_FullFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK(BM_DeltaFrame)->ArgName("seq")->DenseRange(0, 2);
BENCHMARK(BM_TemporalFilter)->ArgName("seq")->DenseRange(2, 2);
BENCHMARK_MAIN();
