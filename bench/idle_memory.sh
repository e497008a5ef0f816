#!/usr/bin/env bash
# Memory of an idle parlix20: starts the built program with a temporary home in a private
# network namespace, on a display of its own (Xvfb) or offscreen, lets it settle past the
# second stage of start-up, and reads /proc/PID/status and smaps_rollup.
#
#   bench/idle_memory.sh [x11|offscreen] [runs]   x11 by default; runs: 3 by default
#   PARLIX20=path/to/parlix20                     the program (default build/bin/parlix20)
set -euo pipefail

platform=${1:-x11}
runs=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
program=${PARLIX20:-$root/build/bin/parlix20}
settle=8   # past the second stage (5 s): main window and Self View shown
[ -x "$program" ] || { echo "no program at $program (set PARLIX20)" >&2; exit 1; }
program=$(readlink -f "$program")

measure() {
    local home
    home=$(mktemp -d)
    mkdir -p "$home/.config/parlix" "$home/work" "$home/run"
    chmod 700 "$home/run"
    # A filled-in profile: no first-run Options window.
    printf '[Personal]\nName=Bench\nEMail=bench@example.invalid\nLocation=Here\n' >"$home/.config/parlix/plx.ini"
    echo 'pcm.!default { type null }' >"$home/asound.conf"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run ALSA_CONFIG_PATH=$home/asound.conf \
        JACK_NO_START_SERVER=1 PLXENG_SOURCE=none PLATFORM=$platform PROGRAM=$program SETTLE=$settle WORK=$home/work \
        unshare -rn sh -c '
            ip link set lo up
            if [ "$PLATFORM" = x11 ]; then
                # The display socket is a file, shared with the host: take a free number.
                n=90; while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
                Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
                xvfb=$!
                for i in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
                export DISPLAY=:$n QT_QPA_PLATFORM=xcb
            else
                export QT_QPA_PLATFORM=offscreen
            fi
            cd "$WORK"
            "$PROGRAM" >/dev/null 2>&1 &
            pid=$!
            sleep "$SETTLE"
            if kill -0 $pid 2>/dev/null; then
                rss=$(awk "/^VmRSS/ {print \$2}" /proc/$pid/status)
                priv=$(awk "/^Private_(Clean|Dirty):/ {s += \$2} END {print s}" /proc/$pid/smaps_rollup)
                objs=$(awk "\$6 ~ /\\.so/ {print \$6}" /proc/$pid/maps | sort -u | wc -l)
                threads=$(ls /proc/$pid/task | wc -l)
                echo "$rss $priv $objs $threads"
                kill -TERM $pid; wait $pid 2>/dev/null || true
            else
                echo "parlix20 ended early" >&2
            fi
            [ -n "${xvfb:-}" ] && kill $xvfb && wait $xvfb 2>/dev/null
            true
        '
    rm -rf "$home"
}

for ((i = 1; i <= runs; i++)); do
    read -r rss priv objs threads < <(measure)
    awk -v r="$rss" -v p="$priv" -v o="$objs" -v t="$threads" -v i="$i" -v pl="$platform" \
        'BEGIN { printf "run %d (%s): RSS %.1f MB, private %.1f MB, %d shared objects mapped, %d threads\n", i, pl, r / 1024, p / 1024, o, t }'
done
