#!/usr/bin/env bash
# The speech-quality table: for each link and playback mode, RUNS calls with clicks and then
# the voice (--speech), and RUNS calls with a capture stall (--stall), one after the other.
# Usage: bench/speech_delay/quality_suite.sh BUILD [RUNS] [extra run.sh options]; one line a
# run, then bench/speech_delay/quality_table.py turns the lines into the README's table.
# PLX_QUALITY_KEEP=DIR keeps each run's recordings in a folder of DIR (to score them again).
# PLX_QUALITY_PLAYBACKS="low" leaves out classic (the Opus path has a single playback);
# PLX_QUALITY_STALL is the stall's length in seconds (1 unless told).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: quality_suite.sh BUILD [RUNS] [options]}
runs=${2:-3}
playbacks=${PLX_QUALITY_PLAYBACKS:-low classic}
stall=${PLX_QUALITY_STALL:-1}
shift $(($# < 2 ? $# : 2))
one() {  # run case link playback options...
  local name=r$1-$2-$3-$4
  local -a keep=()
  if [ -n "${PLX_QUALITY_KEEP:-}" ]; then
    mkdir -p "$PLX_QUALITY_KEEP/$name"
    keep=(env "PLX_SPEECH_KEEP=$PLX_QUALITY_KEEP/$name")
  fi
  echo "run=$1 case=$2 $("${keep[@]}" bash "$here/run.sh" "$build" --link "$3" --playback "$4" "${@:5}" 2>&1 | tail -1)"
}
for r in $(seq 1 "$runs"); do
  for link in clean jitter; do
    for playback in $playbacks; do
      one "$r" speech $link $playback --seconds 40 --speech "$@"
      one "$r" stall $link $playback --seconds 30 --stall "$stall" "$@"
    done
  done
done
