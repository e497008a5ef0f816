#!/usr/bin/env bash
# The shell side of the sound-server fixture and the click tool: a click track played
# into the microphone sink and recorded from its monitor comes back with every click, at
# one steady delay (the recorder's head start plus the server's latency).
set -euo pipefail
tool=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../support/pulse_fixture.sh"
dir="$(mktemp -d /tmp/plxclick-XXXXXX)"
rec=""
cleanup() {
  [ -n "$rec" ] && kill "$rec" 2>/dev/null || true
  pulse_stop
  rm -rf "$dir"
}
trap cleanup EXIT

pulse_start "$dir/pulse"
"$tool" make "$dir/clicks.wav" 8
parecord --device=mic.monitor --rate=8000 --channels=1 --format=s16le --file-format=wav \
  --latency-msec=20 "$dir/heard.wav" &
rec=$!
sleep 0.3
paplay --device=mic "$dir/clicks.wav"
sleep 0.5
kill -INT "$rec"
wait "$rec" || true
rec=""

result="$("$tool" delays "$dir/clicks.wav" "$dir/heard.wav" 1.25)"
echo "$result"
read -r _ count _ min _ median _ max <<<"$result"
# Clicks at 0.5, 1.8, ... 7.0 s: six of them.
[ "$count" -eq 6 ] || { echo "expected 6 clicks, paired $count"; exit 1; }
awk -v lo="$min" -v hi="$max" 'BEGIN { exit !(hi - lo < 0.01 && lo > 0.2) }' ||
  { echo "delays not steady or too short: min $min max $max"; exit 1; }
gaps="$("$tool" gaps "$dir/heard.wav" 0.01 | head -1)"
# Between the clicks the recording is quiet: the gap finder sees the five pauses.
[ "$gaps" = "gaps 5" ] || { echo "expected the 5 pauses between clicks, got: $gaps"; exit 1; }
echo "1 passed, 0 failed"
