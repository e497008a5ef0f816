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

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-44s %-22s %10s\n' benchmark ratio value
for target in "${targets[@]}"; do
  "$build/bench/$target" --benchmark_format=json "$@" >"$out/$target.json" 2>"$out/$target.err" ||
    { cat "$out/$target.err" >&2; exit 1; }
  jq -r '.benchmarks[] | select(.error_occurred != true) | .name as $n
         | to_entries[] | select(.key | test("^(speed_vs_|time_vs_|size_vs_|ms_per_frame)"))
         | [$n, .key, (.value * 1000 | round / 1000 | tostring)] | @tsv' "$out/$target.json" |
    while IFS=$'\t' read -r name key value; do printf '%-44s %-22s %10s\n' "$name" "$key" "$value"; done
  jq -r '.benchmarks[] | select(.error_occurred == true) | "\(.name): \(.error_message)"' "$out/$target.json" >&2
done
