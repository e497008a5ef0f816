#!/usr/bin/env bash
# Hands-free figures between two real copies: echo return loss enhancement in two rooms,
# double talk and noise suppression (bench/hands_free/hands_free_bench.cpp), each case run
# RUNS times (default 3); prints min / median / max of every figure.
# Usage: bench/hands_free/run.sh BUILD [RUNS] [--wideband] [--filter GTEST_FILTER].
# --wideband: both copies offer wideband speech, so the figures are that path's.
# Needs root, pulseaudio, espeak-ng and sox.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD [RUNS] [--wideband] [--filter F]}" && pwd)
shift
runs=3
if [ $# -gt 0 ] && [[ $1 != --* ]]; then runs=$1; shift; fi
wideband=0
filter='*'
while [ $# -gt 0 ]; do
  case $1 in
    --wideband) wideband=1 ;;
    --filter) filter=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
bench=$build/bin/plx_hands_free_bench
[ -x "$bench" ] || { echo "missing $bench (a build with tests)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces" >&2; exit 2; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for i in $(seq 1 "$runs"); do
  PLX_BENCH_WIDEBAND=$wideband PLX_PARLIX20=$build/bin/parlix20 PLX_DIRECTORY_SERVER=$build/bin/plx_directory_server \
    QT_QPA_PLATFORM=offscreen "$bench" --gtest_filter="$filter" 2>/dev/null | grep '^RESULT ' | sed 's/^RESULT //' >>"$results" || true
done
python3 - "$results" <<'PY'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    key, value = line.strip().split("=")
    values.setdefault(key, []).append(float(value))
for key, v in values.items():
    print("%-34s min %7.2f  median %7.2f  max %7.2f  (%d runs)" % (key, min(v), statistics.median(v), max(v), len(v)))
PY
