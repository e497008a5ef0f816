#!/usr/bin/env bash
# Parlix beside baresip in the same run: the Opus path and GSM between two parlix20 copies
# (run.sh, low-delay playback), and two baresip instances with their opus and gsm modules
# (baresip.sh), on the clean and the 80 +- 40 ms link. The cases alternate within each round,
# so a busy spell of the machine falls on all of them alike.
# Usage: bench/speech_delay/side_by_side.sh BUILD [RUNS] [SECONDS]
# One line a run, then for each case min / median / max over the runs of the run's median
# delay, its 90th percentile (ms), its underruns after 2 s and each side's CPU, and whether Parlix's Opus
# median (the median of the runs' medians) is at or below baresip's on each link.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: side_by_side.sh BUILD [RUNS] [SECONDS]}
runs=${2:-3}
seconds=${3:-40}
root=$(cd "$here/../.." && pwd)
# shellcheck source=rig.sh
. "$here/rig.sh"  # for rig_p90
keep=$(mktemp -d /tmp/plx-sbs.XXXXXX)
trap 'rm -rf "$keep"' EXIT
lines=$keep/lines
: >"$lines"
cases=("parlix opus" "parlix gsm" "baresip opus" "baresip gsm")
for r in $(seq 1 "$runs"); do
  for link in clean jitter; do
    for c in "${cases[@]}"; do
      set -- $c
      impl=$1 codec=$2
      rm -f "$keep"/*.wav
      if [ "$impl" = parlix ]; then
        out=$(PLX_SPEECH_KEEP=$keep bash "$here/run.sh" "$build" --link "$link" --playback low --path "$codec" --seconds "$seconds" 2>&1)
      else
        out=$(PLX_SPEECH_KEEP=$keep bash "$here/baresip.sh" "$build" --link "$link" --codec "$codec" --seconds "$seconds" 2>&1)
      fi
      rc=$?
      last=$(echo "$out" | tail -1)
      if [ $rc -ne 0 ] || ! echo "$last" | grep -q " median "; then
        echo "run=$r case=$impl-$codec link=$link failed rc=$rc: $(echo "$out" | tail -8 | tr '\n' '|')"
        echo "$impl-$codec $link failed" >>"$lines"
        continue
      fi
      p90=$(rig_p90 "$keep/sent.wav" "$keep/heard.wav")
      echo "run=$r case=$impl-$codec p90_ms=$p90 $last"
      median=$(echo "$last" | awk '{for (i = 1; i < NF; ++i) if ($i == "median") print $(i + 1) * 1000}')
      field() { echo "$last" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
      echo "$impl-$codec $link $median $p90 $(field underruns_after_2s) $(field cpu_a) $(field cpu_b)" >>"$lines"
    done
  done
done
echo "summary (min / median / max over $runs runs of ${seconds} s; delays in ms):"
python3 - "$lines" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows.setdefault((f[0], f[1]), []).append(None if f[2] == "failed" else [float(x) for x in f[2:7]])
def mmm(v):
    return "%g / %g / %g" % (min(v), statistics.median(v), max(v))
med = {}
for link in ("clean", "jitter"):
    for case in ("parlix-opus", "parlix-gsm", "baresip-opus", "baresip-gsm"):
        runs = rows.get((case, link), [])
        ok = [r for r in runs if r]
        failed = len(runs) - len(ok)
        if not ok:
            print("case=%s link=%s no run succeeded (%d failed)" % (case, link, failed))
            continue
        med[case, link] = statistics.median(r[0] for r in ok)
        print("case=%s link=%s runs=%d failed=%d median=%s p90=%s underruns_after_2s=%s cpu_a=%s cpu_b=%s" % (
            case, link, len(ok), failed, *(mmm([r[i] for r in ok]) for i in range(5))))
for link in ("clean", "jitter"):
    for other in ("baresip-opus", "baresip-gsm"):
        if ("parlix-opus", link) in med and (other, link) in med:
            a, b = med["parlix-opus", link], med[other, link]
            print("link=%s parlix-opus %g ms vs %s %g ms: %s (ratio %.2f)" % (
                link, a, other, b, "at or below" if a <= b else "above", a / b))
PY
