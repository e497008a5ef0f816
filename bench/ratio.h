// Ratios against a baseline measured in the same process, right next to the benchmark:
// absolute times differ from machine to machine and with load, ratios much less.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace plx::bench {

using Clock = std::chrono::steady_clock;

// Seconds per call of `fn`: the fastest of five runs of at least 10 ms each.
template <class Fn>
double secondsPerCall(Fn&& fn) {
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        std::int64_t calls = 0;
        const auto start = Clock::now();
        auto now = start;
        do {
            fn();
            ++calls;
            now = Clock::now();
        } while (now - start < std::chrono::milliseconds(10));
        best = std::min(best, std::chrono::duration<double>(now - start).count() / double(calls));
    }
    return best;
}

// Runs the benchmark's loop with `body` and returns the wall seconds per iteration.
template <class Body>
double timedLoop(benchmark::State& state, Body&& body) {
    const auto start = Clock::now();
    for (auto _ : state) body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return state.iterations() > 0 ? seconds / double(state.iterations()) : 0.0;
}

// How many times faster than the baseline (above 1: faster; below 1: slower).
inline void reportSpeed(benchmark::State& state, const std::string& baseline, double baselineSeconds, double seconds) {
    if (seconds > 0) state.counters["speed_vs_" + baseline] = baselineSeconds / seconds;
}

// Time of the benchmark over the baseline's time for the same work (below 1: faster).
inline void reportTime(benchmark::State& state, const std::string& baseline, double baselineSeconds, double seconds) {
    if (baselineSeconds > 0) state.counters["time_vs_" + baseline] = seconds / baselineSeconds;
}

}  // namespace plx::bench
