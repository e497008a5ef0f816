#!/usr/bin/env bash
# Builds the benchmarks (Release) when needed, runs them all and prints, for each
# benchmark, its ratios against the baseline it measured in the same run.
# Usage: bench/run.sh [google-benchmark flags...]   e.g. --benchmark_filter=DeltaFrame
# PLX_BENCH_BUILD: build directory (default build-bench); PLX_BENCH_JOBS: build jobs (6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLX_BENCH_BUILD:-$root/build-bench}
jobs=${PLX_BENCH_JOBS:-6}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLX_BUILD_BENCH=ON -DPLX_BUILD_TESTS=OFF >/dev/null
fi
targets=()
for source in "$root"/bench/*.cpp; do targets+=("bench_$(basename "$source" .cpp)"); done
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

# The console output carries the counters as name=value with SI suffixes (m, u, k, M).
table() {
  awk '
    / ERROR OCCURRED: / { print > "/dev/stderr"; failed = 1; next }
    {
      for (i = 2; i <= NF; ++i) {
        if ($i !~ /^(speed_vs_|time_vs_|size_vs_|ms_per_frame)[A-Za-z_]*=/) continue
        split($i, kv, "=")
        value = kv[2]; scale = 1; suffix = substr(value, length(value))
        if (suffix == "m") scale = 1e-3; else if (suffix == "u") scale = 1e-6
        else if (suffix == "n") scale = 1e-9; else if (suffix == "k") scale = 1e3
        else if (suffix == "M") scale = 1e6
        if (scale != 1) value = substr(value, 1, length(value) - 1)
        printf "%-44s %-22s %10.3f\n", $1, kv[1], value * scale
      }
    }
    END { exit failed }'
}

printf '%-44s %-22s %10s\n' benchmark ratio value
status=0
for target in "${targets[@]}"; do
  "$build/bench/$target" --benchmark_color=false "$@" 2>/dev/null | table || status=1
done
exit $status
