#!/usr/bin/env bash
# The speech benchmark's table: each case RUNS times, one after the other (side by side they
# load each other's sound servers), then 20 calls for the memory.
# Usage: bench/speech_delay/suite.sh BUILD [RUNS]; one line a run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: suite.sh BUILD [RUNS]}
runs=${2:-3}
cases=("--link clean --playback low" "--link clean --playback low --video" "--link jitter --playback low"
       "--link jitter --playback low --video" "--link clean --playback classic")
for r in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    echo "run=$r $(bash "$here/run.sh" "$build" $c --seconds 55 2>&1 | tail -1)"
  done
done
bash "$here/run.sh" "$build" --link clean --video --calls 20 | sed 's/^/memory /'
