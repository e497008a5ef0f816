#!/usr/bin/env bash
# The speech-quality table: for each link and playback mode, RUNS calls with clicks and then
# the voice (--speech), and RUNS calls with a capture stall (--stall), one after the other.
# Usage: bench/speech_delay/quality_suite.sh BUILD [RUNS] [extra run.sh options]; one line a
# run, then bench/speech_delay/quality_table.py turns the lines into the README's table.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: quality_suite.sh BUILD [RUNS] [options]}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
for r in $(seq 1 "$runs"); do
  for link in clean jitter; do
    for playback in low classic; do
      echo "run=$r case=speech $(bash "$here/run.sh" "$build" --link $link --playback $playback --seconds 40 --speech "$@" 2>&1 | tail -1)"
      echo "run=$r case=stall $(bash "$here/run.sh" "$build" --link $link --playback $playback --seconds 30 --stall 0.8 "$@" 2>&1 | tail -1)"
    done
  done
done
