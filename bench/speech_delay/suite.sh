#!/usr/bin/env bash
# The speech benchmark's table: each case RUNS times (the cases of one round side by side),
# then 20 calls for the memory. Usage: bench/speech_delay/suite.sh BUILD [RUNS]; one line a run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: suite.sh BUILD [RUNS]}
runs=${2:-3}
cases=("--link clean --playback low" "--link clean --playback low --video" "--link jitter --playback low"
       "--link jitter --playback low --video" "--link clean --playback classic")
for r in $(seq 1 "$runs"); do
  out=()
  for c in "${cases[@]}"; do
    f=$(mktemp)
    out+=("$f")
    # shellcheck disable=SC2086
    bash "$here/run.sh" "$build" $c >"$f" 2>&1 &
  done
  wait
  for f in "${out[@]}"; do echo "run=$r $(tail -1 "$f")"; rm -f "$f"; done
done
bash "$here/run.sh" "$build" --link clean --video --calls 20 | sed 's/^/memory /'
