#!/usr/bin/env bash
# The Opus path beside GSM in the same run: mouth-to-ear delay on the clean and the
# 80 +- 40 ms link, CPU per copy with talk latched, and how the delay comes back after the
# caller stalls for a second. Each case RUNS times, one after the other.
# Usage: bench/speech_delay/opus_suite.sh BUILD [RUNS] [SECONDS]; one line a run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: opus_suite.sh BUILD [RUNS] [SECONDS]}
runs=${2:-3}
seconds=${3:-40}
cases=("--link clean --path opus" "--link jitter --path opus" "--link clean --path gsm" "--link jitter --path gsm"
       "--link clean --path opus --stall 1")
for r in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    echo "run=$r $(bash "$here/run.sh" "$build" --playback low $c --seconds "$seconds" 2>&1 | tail -1)"
  done
done
