#!/usr/bin/env bash
# CPU use of an idle parlix20: starts the built program offscreen with a temporary home in a
# private network namespace (the directory log-in goes nowhere), lets it settle, and reads
# utime+stime from /proc over the measuring time.
#
#   bench/idle_cpu.sh [seconds] [runs]       seconds: 60 by default; runs: 1 by default
#   PARLIX20=path/to/parlix20                the program (default build/bin/parlix20)
#   PLXENG_SOURCE=pattern                    a test picture feeds Self View (default: none)
set -euo pipefail

seconds=${1:-60}
runs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
program=${PARLIX20:-$root/build/bin/parlix20}
source=${PLXENG_SOURCE:-none}
settle=8   # past the second stage of start-up (5 s), windows shown
[ -x "$program" ] || { echo "no program at $program (set PARLIX20)" >&2; exit 1; }
hz=$(getconf CLK_TCK)

# Context switches of the window thread: how often it woke.
switches() { awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}' "/proc/$1/task/$1/status"; }

measure() {
    local home pid t0 t1 w0 w1 stat
    home=$(mktemp -d)
    mkdir -p "$home/.config/parlix" "$home/work"
    # A filled-in profile: no first-run Options window.
    printf '[Personal]\nName=Bench\nEMail=bench@example.invalid\nLocation=Here\n' >"$home/.config/parlix/plx.ini"
    (cd "$home/work" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home \
        QT_QPA_PLATFORM=offscreen PLXENG_SOURCE=$source \
        exec unshare -rn sh -c 'ip link set lo up; exec "$0"' "$program" >"$home/out.log" 2>&1) &
    pid=$!
    sleep "$settle"
    # unshare execs sh, which execs the program: the PID stays the program's.
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "parlix20 ended early:" >&2
        cat "$home/out.log" >&2
        rm -rf "$home"
        return 1
    fi
    stat=$(cut -d' ' -f14,15 "/proc/$pid/stat")
    t0=$(( ${stat% *} + ${stat#* } ))
    w0=$(switches "$pid")
    sleep "$seconds"
    stat=$(cut -d' ' -f14,15 "/proc/$pid/stat")
    t1=$(( ${stat% *} + ${stat#* } ))
    w1=$(switches "$pid")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v w=$((w1 - w0)) \
        'BEGIN { printf "%.3f %% of one core (%d ticks of 1/%d s over %d s), window thread woke %.1f times a second\n", 100 * d / hz / s, d, hz, s, w / s }'
}

results=()
for ((i = 1; i <= runs; i++)); do
    line=$(measure)
    echo "run $i: $line"
    results+=("${line%% *}")
done
if [ "$runs" -gt 1 ]; then
    printf '%s\n' "${results[@]}" | sort -g | awk '{v[NR] = $1} END {
        printf "min %.3f %%  median %.3f %%  max %.3f %%\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
fi
