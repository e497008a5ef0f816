#!/usr/bin/env bash
# Hands-free figures between two real copies: echo return loss enhancement in two rooms,
# double talk and noise suppression (bench/hands_free/hands_free_bench.cpp), each case run
# RUNS times (default 3); prints min / median / max of every figure.
# Usage: bench/hands_free/run.sh BUILD [RUNS]. Needs root, pulseaudio, espeak-ng and sox.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD [RUNS]}" && pwd)
runs=${2:-3}
bench=$build/bin/plx_hands_free_bench
[ -x "$bench" ] || { echo "missing $bench (a build with tests)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces" >&2; exit 2; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for i in $(seq 1 "$runs"); do
  PLX_PARLIX20=$build/bin/parlix20 PLX_DIRECTORY_SERVER=$build/bin/plx_directory_server QT_QPA_PLATFORM=offscreen \
    "$bench" 2>/dev/null | grep '^RESULT ' | sed 's/^RESULT //' >>"$results" || true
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
