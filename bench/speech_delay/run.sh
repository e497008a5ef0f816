#!/usr/bin/env bash
# Mouth-to-ear delay of speech between two real copies of parlix20 in a call.
# Usage: bench/speech_delay/run.sh BUILD [options]
#   --link clean|jitter|shaped   a veth pair, or 80 ms +- 40 ms each way through vde
#                         wirefilter, or wirefilter's bandwidth of --limit each way (a queue)
#   --playback low|classic
#   --path gsm|opus       the copies' speech: GSM blocks (the default), or the 20 ms Opus
#                         frames two copies agree when both have wideband ([Audio] Wideband)
#   --video               both copies send the engine's test pattern
#   --sharp               ... as the larger picture, agreed in the upgrade handshake (without
#                         it, and on the GSM path, the copies offer nothing: PLX_OFFER=none,
#                         the plain protocol)
#   --limit KBPS          on a clean link what reaches B is policed to KBPS kbit/s (nftables
#                         limit rate: dropped beyond it); on a shaped link, its bandwidth
#   --noise N             the larger picture carries sensor-like noise of -N..N (as a camera)
#   --cleanup             noise suppression and gain on both copies' voice (push to talk)
#   --seconds N           talk time with clicks (default 62: 47 clicks)
#   --calls N             instead of one long call: N short calls, RSS after the first and last
#   --speech              after the clicks, a voice (espeak-ng, several sentences) is fed and
#                         scored against what was sent, beside the same speech passed offline
#                         through the path's coder: the library's GSM, or the copies' Opus
#                         (plx_wideband_coder) (speech_score.py)
#   --speech-first        the voice instead starts the moment the talk button is latched
#                         (press, then speak: the first seconds of a stretch), the clicks
#                         after it
#   --stall S             the caller is stopped for S seconds 1.5 s into the clicks (a capture
#                         stall: its sound then comes in a burst); settle.py tells how the
#                         delay comes back
# Each copy has a network namespace and a private PulseAudio of its own. The caller's
# microphone is fed a click every 1.3 s over a quiet 300 Hz tone (the tone shows the
# underruns as gaps), its talk button latched; the caller's microphone source and the
# callee's speaker are recorded side by side on one clock and the clicks paired.
# On the Opus path the rig runs at the copies' 16000 samples/s: both servers' sinks, the
# feed and the recorders, so no server resamples what the copies play or capture (at 8000
# samples/s the servers' default resampler took 3.2-4 kHz off the played speech, the rig's
# loss, not the call's); the GSM path's rig stays at 8000.
# PLX_PULSE_RESAMPLE=METHOD: both sound servers resample with METHOD (where they still do).
# Prints one line of key=value results. Needs root, sox, pulseaudio, vde-switch, vde-wirefilter.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD [options]}" && pwd)
shift
link=clean playback=low video=0 sharp=0 limit=0 noise=0 seconds=62 calls=0 speech=0 stall=0 first=0 cleanup=False path=gsm
while [ $# -gt 0 ]; do
  case $1 in
    --link) link=$2; shift 2 ;;
    --playback) playback=$2; shift 2 ;;
    --path) path=$2; shift 2 ;;
    --video) video=1; shift ;;
    --sharp) video=1 sharp=1; shift ;;
    --limit) limit=$2; shift 2 ;;
    --noise) noise=$2; shift 2 ;;
    --cleanup) cleanup=True; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    --speech) speech=1; shift ;;
    --speech-first) speech=1; first=1; shift ;;
    --stall) stall=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
parlix=$build/bin/parlix20
server=$build/bin/plx_directory_server
tool=$build/bin/plx_click_tool
for f in "$parlix" "$server" "$tool"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces" >&2; exit 2; }

rig_rate=8000
[ "$path" = opus ] && rig_rate=16000
# shellcheck source=rig.sh
. "$here/rig.sh"
rig_init
rig_network "$link" "$limit"
rig_pulse

# --- directory server (both copies log in at start-up) ---
ip netns exec "$nsA" "$server" >"$work/server.log" 2>&1 &
pids+=($!)
# The link's round trip: the median time of TCP connections from B to the server.
rtt=$(ip netns exec "$nsB" python3 - "$addrA" <<'PY'
import socket, statistics, sys, time
times = []
end = time.time() + 20
while len(times) < 7 and time.time() < end:
    t = time.monotonic()
    try:
        socket.create_connection((sys.argv[1], 2010), timeout=2).close()
        times.append((time.monotonic() - t) * 1000)
    except OSError:
        time.sleep(0.2)
print("%.1f" % statistics.median(times) if times else "none")
PY
)

# --- the copies ---
lowDelay=True
[ "$playback" = classic ] && lowDelay=False
wideband=False
[ "$path" = opus ] && wideband=True
start_copy() {  # side ns user autoAccept
  local side=$1 ns=$2 user=$3 accept=$4 dir=$work/copy$1
  mkdir -p "$dir/config/parlix" "$dir/work" "$dir/run"
  chmod 700 "$dir/run"
  printf '[Personal]\r\nName=%s\r\nEMail=%s@example.org\r\nLocation=Lab\r\nComment=bench\r\nShowOnList=True\r\nDirAddress=%s\r\nDirPort=2010\r\n[Calling]\r\nAutoAccept=%s\r\nSendWelcome=False\r\n[Audio]\r\nLowDelay=%s\r\nCleanPushToTalk=%s\r\nWideband=%s\r\n' \
    "$user" "$user" "$addrA" "$accept" "$lowDelay" "$cleanup" "$wideband" >"$dir/config/parlix/plx.ini"
  local server_var=pulse${side}_server home_var=pulse${side}_home
  local -a extra=()
  [ "$video" = 1 ] && extra=(PLXENG_SOURCE=pattern)
  # The callee writes when each larger picture was taken and shown (one clock for both copies),
  # the caller when its picture changed size.
  if [ "$sharp" = 1 ]; then
    extra+=("QT_LOGGING_RULES=plx.video.debug=true" PLXENG_PATTERN_NOISE="$noise")
  elif [ "$path" != opus ]; then
    # Wideband is agreed in the handshake: only the GSM path keeps to the plain protocol.
    extra+=(PLX_OFFER=none)
  fi
  env -C "$dir/work" -u PLXENG_SOURCE HOME="${!home_var}" PULSE_SERVER="${!server_var}" XDG_CONFIG_HOME="$dir/config" \
    XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen PLX_UI_DRIVER="$dir/driver.sock" \
    JACK_NO_START_SERVER=1 "${extra[@]}" \
    ip netns exec "$ns" "$parlix" >"$dir/out.log" 2>&1 </dev/null &
  pids+=($!)
  eval "pid$side=\$!"
}
sleep 0.5
start_copy A "$nsA" Ann False
start_copy B "$nsB" Bob True

drive() {  # side command...; prints the answer
  python3 - "$work/copy$1/driver.sock" "${*:2}" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
try:
    s.connect(sys.argv[1])
except OSError:
    print("ERR no driver"); sys.exit(0)
s.sendall((sys.argv[2] + "\n").encode())
data = b""
while not data.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk: break
    data += chunk
line = data.decode(errors="replace").rstrip("\n")
if line.startswith("OK"):
    line = line[3:].replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\")
print(line)
PY
}
wait_for() {  # seconds command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}
has_log() { drive "$1" "text frmLog/lstActivity" | grep -c -- "$2" | awk -v n="$3" '{exit !($1 >= n)}'; }
driver_up() { [ "$(drive "$1" "visible frmMain")" = 1 ]; }
wait_for 30 driver_up A
wait_for 30 driver_up B
wait_for 30 grep -q "log-in of Bob" "$work/server.log" || true

calls_made=0
call_menu() { [ -z "$(drive A "trigger frmMain/Menu_FileCall")" ]; }
place_call() {
  calls_made=$((calls_made + 1))
  wait_for 10 call_menu
  drive A "settext frmConnect/txtConnectID $addrB" >/dev/null
  drive A "click frmConnect/cmdConnect" >/dev/null
  wait_for 30 has_log A "Placed call to $addrB" "$calls_made"
}
hang_up() {
  drive A "trigger frmMain/Menu_FileHangup" >/dev/null
  wait_for 15 has_log B "Disconnected from $addrA" "$calls_made"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

if [ "$calls" -gt 0 ]; then
  sox -n -r "$rig_rate" -c 1 -b 16 "$work/feed.wav" synth 600 sine 300 vol 0.1
  for i in $(seq 1 "$calls"); do
    place_call
    drive A "rightclick frmMain/i8Button" >/dev/null
    PULSE_SERVER=$pulseA_server paplay --device=mic "$work/feed.wav" & feeder=$!
    sleep 4
    kill $feeder 2>/dev/null; wait $feeder 2>/dev/null || true
    drive A "rightclick frmMain/i8Button" >/dev/null
    hang_up
    sleep 1
    if [ "$i" = 1 ]; then rssA1=$(rss_kb "$pidA"); rssB1=$(rss_kb "$pidB"); fi
  done
  rssAn=$(rss_kb "$pidA"); rssBn=$(rss_kb "$pidB")
  echo "calls=$calls link=$link video=$video rss_a_first_kb=$rssA1 rss_a_last_kb=$rssAn rss_b_first_kb=$rssB1 rss_b_last_kb=$rssBn growth_a_kb=$((rssAn - rssA1)) growth_b_kb=$((rssBn - rssB1))"
  exit 0
fi

# --- one call with clicks ---
py=/usr/bin/python3  # Debian's, with numpy
mono() { "$py" -c 'import time; print("%.3f" % time.monotonic())'; }
if [ "$speech" = 1 ]; then
  espeak-ng -v en -s 150 -w "$work/voice.wav" "The quick brown fox jumps over the lazy dog. \
A call between two friends should sound as clear as if they sat at one table. \
Please read the numbers back to me slowly: seven, three, nine, one. \
We will meet at the station at half past four, unless the train is late again."
  sox "$work/voice.wav" -r "$rig_rate" -c 1 -b 16 "$work/speech.wav" norm -3
fi
rig_feed_make "$seconds"
place_call
sleep 2  # the call's start-up traffic (video's first full frames) settles
if [ "$first" = 0 ]; then
  drive A "rightclick frmMain/i8Button" >/dev/null
  sleep 1
fi
rig_record_start
sleep 0.5
if [ "$first" = 1 ]; then
  drive A "rightclick frmMain/i8Button" >/dev/null
  speechAt=$(mono)
  PULSE_SERVER=$pulseA_server paplay --device=mic --latency-msec=80 --process-time-msec=20 "$work/speech.wav"
  sleep 1
fi
clickStart=$(mono)
cpuA0=$(cpu_ticks "$pidA"); cpuB0=$(cpu_ticks "$pidB"); t0=$(date +%s.%N)
rig_feed "$work/feed.wav"
if [ "$stall" != 0 ]; then
  sleep 1.5
  kill -STOP "$pidA"
  sleep "$stall"
  kill -CONT "$pidA"
  stallEnd=$(mono)
fi
wait $feeder
cpuA1=$(cpu_ticks "$pidA"); cpuB1=$(cpu_ticks "$pidB"); t1=$(date +%s.%N)
clickEnd=$(mono)
if [ "$speech" = 1 ] && [ "$first" = 0 ]; then
  sleep 2.5  # the last click's way through
  speechAt=$(mono)
  PULSE_SERVER=$pulseA_server paplay --device=mic --latency-msec=80 --process-time-msec=20 "$work/speech.wav"
fi
sleep 2.5  # the last click's (or word's) way through
rig_record_stop
rssA=$(rss_kb "$pidA"); rssB=$(rss_kb "$pidB")
drive A "rightclick frmMain/i8Button" >/dev/null
hang_up || true

start0=$(cat "$work/stamps" 2>/dev/null || echo 0)
sent=$work/sent.wav heard=$work/heard.wav  # the click part of the recordings
speechFields=""
if [ "$speech" = 1 ]; then
  # The speech, scored; the ceiling is the sent speech through the coder offline, in the
  # 8-bit samples the program records.
  from=$(awk -v a="$speechAt" -v s="$start0" 'BEGIN {printf "%.3f", a - s - 0.3}')
  len=$(soxi -D "$work/speech.wav")
  to=$(awk -v f="$from" -v l="$len" 'BEGIN {printf "%.3f", f + l + 0.8}')
  if [ "$path" = opus ]; then
    # The Opus path's ceiling: the recorded microphone (at the copies' 16000 samples/s)
    # through their coder at the phone rate (the Audio tab's default).
    sox "$work/sent.wav" "$work/said16.wav" trim "$from" "=$to"
    "$build/bin/plx_wideband_coder" "$work/said16.wav" "$work/ceiling.wav" phone
  else
    sox -D "$work/sent.wav" -t raw -e unsigned -b 8 "$work/said.raw" trim "$from" "=$to"
    # PLX_CODER: a plxaudio with "code", for a build from before it had one.
    "${PLX_CODER:-$build/bin/plxaudio}" code "$work/said.raw" "$work/coded.raw"
    sox -t raw -r 8000 -e unsigned -b 8 -c 1 "$work/coded.raw" -e signed -b 16 "$work/ceiling.wav"
  fi
  speechFields=$("$py" "$here/speech_score.py" "$work/sent.wav" "$work/heard.wav" "$work/ceiling.wav" "$from" "$to" || echo speech=failed)
  # The clicks are judged on their own part of the recordings.
  if [ "$first" = 1 ]; then
    cut=$(awk -v a="$clickStart" -v s="$start0" 'BEGIN {printf "%.3f", a - s - 0.3}')
    sox "$work/sent.wav" "$work/sent_clicks.wav" trim "$cut"
    sox "$work/heard.wav" "$work/heard_clicks.wav" trim "$cut"
  else
    cut=$(awk -v a="$clickEnd" -v s="$start0" 'BEGIN {printf "%.3f", a - s + 2.0}')
    sox "$work/sent.wav" "$work/sent_clicks.wav" trim 0 "$cut"
    sox "$work/heard.wav" "$work/heard_clicks.wav" trim 0 "$cut"
  fi
  sent=$work/sent_clicks.wav heard=$work/heard_clicks.wav
  speechFields="speech_from=$from speech_to=$to $speechFields"
fi
settleFields=""
if [ "$stall" != 0 ]; then
  after=$(awk -v a="$stallEnd" -v s="$start0" 'BEGIN {printf "%.3f", a - s + 5}')
  settleFields=$("$py" "$here/settle.py" "$sent" "$heard" "$after")
fi
rig_score "$sent" "$heard"
apart=$(awk '/starts/ {print $3}' "$work/record.log")
cpu() { awk -v a="$1" -v b="$2" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {printf "%.1f", 100 * (b - a) / hz / (t1 - t0)}'; }
# Capture to display of the larger picture at B, median and 90th percentile after the call's
# first 5 s (the rate control settles), from B's log of each frame shown.
frames=none
if [ "$sharp" = 1 ]; then
  frames=$(python3 - "$work/copyB/out.log" <<'PY'
import re, statistics, sys
rows = [(int(m.group(3)), int(m.group(4)) - int(m.group(3)), m.group(2))
        for m in re.finditer(r"frame (\d+) (\d+x\d+)(?: key)? shown, captured (\d+) ms, shown (\d+) ms", open(sys.argv[1]).read())]
if not rows:
    print("none"); sys.exit(0)
start = rows[0][0]
late = sorted(d for t, d, _ in rows if t - start >= 5000)
sizes = {}
for _, _, s in rows: sizes[s] = sizes.get(s, 0) + 1
print("frame_delay_median_ms=%d frame_delay_p90_ms=%d frames_shown=%d sizes=%s" % (
    statistics.median(late) if late else -1, late[int(len(late) * 0.9)] if late else -1, len(rows),
    ",".join("%s:%d" % kv for kv in sorted(sizes.items()))))
PY
)
fi
echo "link=$link playback=$playback path=$path video=$video cleanup=$cleanup sharp=$sharp noise=$noise limit_kbps=$limit rtt_ms=$rtt $delays underruns=${gaps#gaps } underruns_after_2s=${late#gaps } feed_gaps=${feedGaps#gaps } own_underruns_after_2s=$own cpu_a=$(cpu "$cpuA0" "$cpuA1") cpu_b=$(cpu "$cpuB0" "$cpuB1") rss_a_kb=$rssA rss_b_kb=$rssB recorders_apart_ms=${apart:-none} $frames $speechFields $settleFields"
if [ -n "${PLX_SPEECH_KEEP:-}" ]; then
  cp "$work"/*.wav "$work/stamps" "$PLX_SPEECH_KEEP/"
  for side in A B; do cp "$work/copy$side/out.log" "$PLX_SPEECH_KEEP/out$side.log"; done
fi
