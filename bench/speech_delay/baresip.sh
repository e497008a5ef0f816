#!/usr/bin/env bash
# Mouth-to-ear delay of speech between two baresip instances in a call, in the rig run.sh
# uses for two parlix20 copies (rig.sh): the same namespaces and link, a private PulseAudio
# per side, the same clicks over a 300 Hz tone into the caller's microphone, the same
# recording on one clock and the same pairing, and the same kind of result line.
# Usage: bench/speech_delay/baresip.sh BUILD [options]
#   --link clean|jitter   a veth pair, or 80 ms +- 40 ms each way through vde wirefilter
#   --codec gsm|opus      the one codec each instance offers (Debian's gsm or opus module)
#   --seconds N           talk time with clicks (default 62: 47 clicks)
# BUILD gives plx_click_tool. baresip is Debian's (1.0.0): SIP over UDP, peer to peer without
# a registrar (the caller dials sip:bob@B), the callee answers by itself, media is RTP over
# UDP in baresip's 20 ms packets. Apart from the sound devices, the one codec and the
# modules, every setting is baresip's default (the values its own first-run config writes):
# audio_buffer 20-160 ms, jitter_buffer_delay 5-10 frames, opus_bitrate 28000; Opus runs in
# baresip's own format (opus/48000/2, the sound servers resample from and to 8000 samples/s).
# Needs root, baresip, sox, pulseaudio, vde-switch and vde-wirefilter (jitter).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: baresip.sh BUILD [--link clean|jitter] [--codec gsm|opus] [--seconds N]}" && pwd)
shift
link=clean codec=gsm seconds=62
while [ $# -gt 0 ]; do
  case $1 in
    --link) link=$2; shift 2 ;;
    --codec) codec=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
case $link in clean|jitter) ;; *) echo "--link is clean or jitter, not $link" >&2; exit 2 ;; esac
case $codec in gsm|opus) ;; *) echo "--codec is gsm or opus, not $codec" >&2; exit 2 ;; esac
tool=$build/bin/plx_click_tool
modules=/usr/lib/baresip/modules
[ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }
need=(baresip sox soxi paplay pulseaudio pactl pacat python3)
[ "$link" = jitter ] && need+=(vde_switch wirefilter)
for t in "${need[@]}"; do command -v "$t" >/dev/null || { echo "missing tool $t" >&2; exit 2; }; done
for m in "$codec" pulse stdio menu account uuid; do
  [ -f "$modules/$m.so" ] || { echo "missing baresip module $modules/$m.so" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces" >&2; exit 2; }

# shellcheck source=rig.sh
. "$here/rig.sh"
rig_init
rig_network "$link" 0
rig_pulse

# --- the instances ---
# Each reads its commands from a FIFO on standard input (the stdio module; its terminal
# set-up fails on a FIFO, which only costs the raw keys) and logs to out.log.
start_instance() {  # side ns addr dev user account-params
  local side=$1 ns=$2 addr=$3 dev=$4 user=$5 params=$6 dir=$work/bs$1
  mkdir -p "$dir/cfg" "$dir/run"
  chmod 700 "$dir/run"
  cat >"$dir/cfg/config" <<CFG
poll_method		epoll
sip_listen		$addr:5060
net_interface		$dev
call_local_timeout	120
call_max_calls		4
audio_player		pulse,spk
audio_source		pulse,mic.monitor
audio_alert		pulse,spk
audio_level		no
ausrc_format		s16
auplay_format		s16
auenc_format		s16
audec_format		s16
audio_buffer		20-160
rtp_tos			184
rtcp_mux		no
jitter_buffer_delay	5-10
rtp_stats		no
opus_bitrate		28000
module_path		$modules
module			stdio.so
module			$codec.so
module			pulse.so
module_tmp		uuid.so
module_tmp		account.so
module_app		menu.so
CFG
  echo "<sip:$user@$addr>;regint=0$params" >"$dir/cfg/accounts"
  mkfifo "$dir/in"
  local server_var=pulse${side}_server home_var=pulse${side}_home
  env -C "$dir" HOME="${!home_var}" PULSE_SERVER="${!server_var}" XDG_RUNTIME_DIR="$dir/run" \
    ip netns exec "$ns" baresip -f "$dir/cfg" <"$dir/in" >"$dir/out.log" 2>&1 &
  pids+=($!)
  eval "pid$side=\$!"
  local fd
  exec {fd}>"$dir/in"
  eval "in$side=\$fd"
}
say() {  # side command: one line on the instance's command FIFO
  local pid_var=pid$1 fd_var=in$1
  kill -0 "${!pid_var}" 2>/dev/null || { echo "baresip $1 has ended; its log:" >&2; tail -20 "$work/bs$1/out.log" >&2; exit 1; }
  echo "$2" >&"${!fd_var}"
}
wait_log() {  # seconds side pattern what
  local end=$((SECONDS + $1))
  until grep -q -- "$3" "$work/bs$2/out.log"; do
    if [ $SECONDS -ge $end ] || ! kill -0 "$(eval echo "\$pid$2")" 2>/dev/null; then
      echo "baresip $2: $4 (no \"$3\" in its log); the logs:" >&2
      for s in A B; do echo "--- $s" >&2; tr -s '\r' '\n' <"$work/bs$s/out.log" | grep -v -e 'audio=.*bit/s' -e '^/' | tail -25 >&2; done
      exit 1
    fi
    sleep 0.2
  done
}
start_instance A "$nsA" "$addrA" "$devA" ann ""
start_instance B "$nsB" "$addrB" "$devB" bob ";answermode=auto"
wait_log 20 A "baresip is ready" "did not start"
wait_log 20 B "baresip is ready" "did not start"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

rig_feed_make "$seconds"
say A "/dial sip:bob@$addrB"
wait_log 30 A "Call established" "the call did not connect"
wait_log 30 B "Call established" "the call did not connect"
wait_log 30 B "incoming rtp for 'audio' established" "no RTP came from the caller"
wait_log 30 A "incoming rtp for 'audio' established" "no RTP came from the callee"
# As run.sh: the call's start-up settles (2 s), then the talk button's second; baresip
# sends from the moment the call is up.
sleep 3
rig_record_start
sleep 0.5
cpuA0=$(cpu_ticks "$pidA"); cpuB0=$(cpu_ticks "$pidB"); t0=$(date +%s.%N)
rig_feed "$work/feed.wav"
wait $feeder
cpuA1=$(cpu_ticks "$pidA"); cpuB1=$(cpu_ticks "$pidB"); t1=$(date +%s.%N)
sleep 2.5  # the last click's way through
rig_record_stop
rssA=$(rss_kb "$pidA"); rssB=$(rss_kb "$pidB")
encoder=$(grep -m1 -o "Set audio encoder: [^$(printf '\r')]*" "$work/bsA/out.log" | sed 's/Set audio encoder: //; s/ /_/g')
say A "/hangup"
sleep 0.5
say A "/quit"
say B "/quit"

rig_score "$work/sent.wav" "$work/heard.wav"
p90=$(rig_p90 "$work/sent.wav" "$work/heard.wav")
apart=$(awk '/starts/ {print $3}' "$work/record.log")
cpu() { awk -v a="$1" -v b="$2" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {printf "%.1f", 100 * (b - a) / hz / (t1 - t0)}'; }
echo "impl=baresip link=$link codec=$codec encoder=${encoder:-unknown} transport=udp $delays p90_ms=$p90 underruns=${gaps#gaps } underruns_after_2s=${late#gaps } feed_gaps=${feedGaps#gaps } own_underruns_after_2s=$own cpu_a=$(cpu "$cpuA0" "$cpuA1") cpu_b=$(cpu "$cpuB0" "$cpuB1") rss_a_kb=$rssA rss_b_kb=$rssB recorders_apart_ms=${apart:-none}"
if [ -n "${PLX_SPEECH_KEEP:-}" ]; then
  cp "$work"/*.wav "$work/stamps" "$PLX_SPEECH_KEEP/"
  for side in A B; do cp "$work/bs$side/out.log" "$PLX_SPEECH_KEEP/baresip$side.log"; done
fi
