# shellcheck shell=bash
# The mouth-to-ear rig shared by run.sh (two parlix20 copies) and baresip.sh (two baresip
# instances); source it after `set -euo pipefail`, with $here and $root set.
#   rig_init                     the work dir, namespace names, addresses; cleanup on exit
#   rig_rate                     samples/s of the sound servers' sinks, the feed and the
#                                recordings: 8000 unless set before rig_init (16000 for a
#                                wideband path, so that no server resamples its sound)
#   rig_network LINK LIMIT       namespaces A and B joined by a veth pair (clean), or through
#                                vde's switch and wirefilter (jitter: 80+-40 ms each way;
#                                shaped: LIMIT kbit/s each way); LIMIT > 0 on a clean link
#                                polices what reaches B
#   rig_pulse                    a private PulseAudio for each side (pulse_fixture.sh):
#                                pulseA_server, pulseA_home, pulseB_server, pulseB_home
#   rig_feed_make SECONDS        $work/feed.wav: a click every 1.3 s over a quiet 300 Hz tone
#   rig_record_start / _stop     A's microphone source and B's speaker on one clock
#   rig_feed FILE                plays FILE into A's microphone in the background ($feeder)
#   rig_score SENT HEARD         pairs the clicks and counts the underruns: delays, gaps,
#                                late, feedGaps, own, medianDelay
#   rig_p90 SENT HEARD           the 90th percentile of the clicks' delays in ms (nearest rank,
#                                pairing as settle.py does)
# Processes started in the rig go into pids and are stopped by PID at exit.

# shellcheck source=../../tests/support/pulse_fixture.sh
. "$root/tests/support/pulse_fixture.sh"

rig_init() {
  tag=$$
  work=$(mktemp -d /tmp/plx-speech.XXXXXX)
  nsA=plxsA$tag nsB=plxsB$tag nsL=plxsL$tag
  addrA=10.78.0.1 addrB=10.78.0.2
  pids=()
  pulseA="" pulseB=""
  rig_rate=${rig_rate:-8000}
  trap rig_cleanup EXIT
}

rig_cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for side in A B; do
    eval "PLX_PULSE_PID=\${pulse${side}_pid:-}; PLX_PULSE_KEEPERS=\${pulse${side}_keepers:-}"
    pulse_stop
  done
  # vde processes run in the link namespace: stop them by the PIDs found there.
  if ip netns pids "$nsL" >/dev/null 2>&1; then
    for p in $(ip netns pids "$nsL"); do kill "$p" 2>/dev/null; done
    ip netns del "$nsL"
  fi
  ip netns del "$nsA" 2>/dev/null
  ip netns del "$nsB" 2>/dev/null
  rm -rf "$work"
}

rig_network() {  # link limit
  local link=$1 limit=$2
  ip netns add "$nsA"
  ip netns add "$nsB"
  if [ "$link" = clean ]; then
    ip link add "sa$tag" type veth peer name "sb$tag"
    ip link set "sa$tag" netns "$nsA"
    ip link set "sb$tag" netns "$nsB"
    devA=sa$tag devB=sb$tag
  else
    # A's veth and tap A on one bridge, B's veth and tap B on another; vde's switch on tap A and
    # wirefilter between the switch and tap B delay both directions.
    ip netns add "$nsL"
    ip link add "sa$tag" type veth peer name "la$tag"
    ip link add "sb$tag" type veth peer name "lb$tag"
    ip link set "sa$tag" netns "$nsA"
    ip link set "sb$tag" netns "$nsB"
    ip link set "la$tag" netns "$nsL"
    ip link set "lb$tag" netns "$nsL"
    L() { ip netns exec "$nsL" "$@"; }
    L ip tuntap add dev tA mode tap
    L ip tuntap add dev tB mode tap
    L ip link add brA type bridge
    L ip link add brB type bridge
    L ip link set "la$tag" master brA
    L ip link set tA master brA
    L ip link set "lb$tag" master brB
    L ip link set tB master brB
    for d in "la$tag" "lb$tag" tA tB brA brB lo; do L ip link set "$d" up; done
    mkdir -p "$work/vde"
    L vde_switch --daemon --hub --tap tA --sock "$work/vde/sw" </dev/null >"$work/vde/switch.log" 2>&1
    filter="-d 80+40"
    [ "$link" = shaped ] && filter="-b $((limit * 125))"
    L setsid -f sh -c "sleep infinity | wirefilter -v $work/vde/sw:tap://tB $filter" </dev/null >"$work/vde/wf.log" 2>&1
    devA=sa$tag devB=sb$tag
  fi
  ip -n "$nsA" addr add $addrA/24 dev "$devA"
  ip -n "$nsB" addr add $addrB/24 dev "$devB"
  for ns in "$nsA" "$nsB"; do ip -n "$ns" link set lo up; done
  if [ "$limit" -gt 0 ] && [ "$link" = clean ]; then
    # A policer on B's way in, as a narrow line: what goes beyond the rate is dropped.
    ip netns exec "$nsB" nft -f - <<NFT
table inet plxrate {
  chain in { type filter hook input priority 0; iifname != "lo" limit rate over $((limit / 8)) kbytes/second burst 16 kbytes drop; }
}
NFT
  fi
  ip -n "$nsA" link set "$devA" up
  ip -n "$nsB" link set "$devB" up
}

rig_pulse() {
  for side in A B; do
    PLX_PULSE_RATE=$rig_rate pulse_start "$work/pulse$side" >/dev/null
    eval "pulse${side}_pid=\$PLX_PULSE_PID pulse${side}_keepers=\"\$PLX_PULSE_KEEPERS\" pulse${side}_server=\$PULSE_SERVER pulse${side}_home=\$PLX_PULSE_HOME"
    unset PLX_PULSE_PID PLX_PULSE_KEEPERS
  done
}

rig_feed_make() {  # seconds
  "$tool" make "$work/clicks.wav" "$1"
  if [ "$rig_rate" != 8000 ]; then
    # The tool makes its clicks at 8000 samples/s: brought to the rig's rate offline.
    sox "$work/clicks.wav" -r "$rig_rate" "$work/clicks_r.wav"
    mv "$work/clicks_r.wav" "$work/clicks.wav"
  fi
  sox -n -r "$rig_rate" -c 1 -b 16 "$work/tone.wav" synth "$1" sine 300 vol 0.1
  sox -m -v 1 "$work/clicks.wav" -v 1 "$work/tone.wav" "$work/feed.wav"
}

# The caller's microphone source and the callee's speaker, recorded side by side on one
# clock (two recorders started one after the other begin some milliseconds apart).
rig_record_start() {
  python3 "$here/record2.py" --rate "$rig_rate" "$pulseA_server" mic.monitor "$work/sent.wav" "$pulseB_server" spk.monitor "$work/heard.wav" "$work/stamps" 2>"$work/record.log" & rec=$!
  pids+=($rec)
}

rig_record_stop() {
  kill -INT $rec; wait $rec 2>/dev/null || true
}

# The feeder writes 20 ms pieces, as a sound card hands the server its periods. With a 20 ms
# latency and no process time paplay wrote 5 ms pieces, and the server passes every piece on
# to each reader of the microphone: 200 packets a second into the caller, whose capture
# thread (the pulse plugin's) took about 1 % of a core more for them. The recorder's own
# 10 ms reads of the same source still cut the pieces in two (100 packets a second); it
# needs them for its clock.
rig_feed() {  # file
  PULSE_SERVER=$pulseA_server paplay --device=mic --latency-msec=80 --process-time-msec=20 "$1" & feeder=$!
}

rig_score() {  # sent heard
  local sent=$1 heard=$2 sentEnd maxDelay until
  delays=$("$tool" delays "$sent" "$heard" 1.25 || true)
  # Underruns: gaps in the heard tone while the tone plays (its end in the sent recording, plus
  # the largest delay), from its start and from 2 s after it.
  sentEnd=$(python3 - "$sent" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1]); n = w.getnframes()
d = struct.unpack("<%dh" % n, w.readframes(n))
last = max((i for i, x in enumerate(d) if abs(x) > 200), default=0)
print(last / w.getframerate())
PY
)
  maxDelay=$(echo "$delays" | awk '{print $NF}')
  until=$(awk -v e="$sentEnd" -v m="${maxDelay:-0}" 'BEGIN {print e + m - 0.05}')
  gaps=$("$tool" late-gaps "$heard" 0 "$until" 0.01)
  late=$("$tool" late-gaps "$heard" 2 "$until" 0.01)
  # The feeder's own underruns (a busy machine starves paplay too) reach the speaker as well.
  feedGaps=$("$tool" late-gaps "$sent" 0 "$sentEnd" 0.01)
  # Silences heard after the first 2 s that no silence of the feeder explains (one heard about
  # a click's delay after it): the program's own underruns.
  medianDelay=$(echo "$delays" | awk '{for (i = 1; i < NF; ++i) if ($i == "median") print $(i + 1)}')
  own=$(python3 - "$heard" "$until" "${medianDelay:-0}" \
    <("$tool" gaps "$heard" 0.01) <("$tool" gaps "$sent" 0.01) <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1]); n = w.getnframes()
d = struct.unpack("<%dh" % n, w.readframes(n))
first = next((i for i, x in enumerate(d) if abs(x) > 200), n) / w.getframerate()
until, delay = float(sys.argv[2]), float(sys.argv[3])
heard = [float(x) for x in open(sys.argv[4]).read().split()[2:]]
fed = [float(x) for x in open(sys.argv[5]).read().split()[2:]]
print(sum(1 for g in heard if first + 2 < g < until and not any(abs(g - f - delay) < 0.1 for f in fed)))
PY
)
}

rig_p90() {  # sent heard
  /usr/bin/python3 "$here/settle.py" "$1" "$2" 0 | tr ' ' '\n' | sed -n 's/^series_ms=//p' | tr ',' '\n' |
    awk -F: 'NF == 2 {print $2}' | sort -n |
    awk '{d[NR] = $1} END {if (NR == 0) {print "none"; exit} k = int(NR * 0.9); if (k < NR * 0.9) ++k; print d[k]}'
}
