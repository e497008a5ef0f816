#!/usr/bin/env bash
# speech_score.py checked offline at 8000 and 16000 samples/s, without a call: the voice
# run.sh feeds, delayed by 120 ms (lag_ms 120, spectral distance 0, no pitch deviation)
# and also lowered by 35 cents with sox's pitch (which keeps the length): about 35 cents
# median. Both rates must read alike, since the scale is taken from the files.
# Usage: bench/speech_delay/score_check.sh; one line per rate and case, exit 1 when off.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/plx-score.XXXXXX)
trap 'rm -rf "$work"' EXIT
espeak-ng -v en -s 150 -w "$work/voice.wav" "The quick brown fox jumps over the lazy dog. \
Please read the numbers back to me slowly: seven, three, nine, one."
bad=0
for rate in 8000 16000; do
  sox "$work/voice.wav" -r "$rate" -c 1 -b 16 "$work/sent.wav" norm -3
  sox "$work/sent.wav" "$work/late.wav" pad 0.12 0
  sox "$work/late.wav" "$work/flat.wav" pitch -35
  for c in late flat; do
    line=$(/usr/bin/python3 "$here/speech_score.py" "$work/sent.wav" "$work/$c.wav" "$work/sent.wav")
    echo "rate=$rate case=$c $line"
    # late: the same samples 120 ms on; flat: 25-45 cents, most voiced frames past 15 cents.
    echo "$line" | tr ' ' '\n' | awk -F= -v c="$c" '
      {v[$1] = $2}
      END {
        if (c == "late") ok = v["speech_lag_ms"] == 120 && v["speech_lsd_db"] < 0.1 && v["speech_cents_med"] < 1
        else ok = v["speech_cents_med"] > 25 && v["speech_cents_med"] < 45 && v["speech_off15"] > 80
        exit !ok
      }' || { echo "  off" >&2; bad=1; }
  done
done
exit $bad
