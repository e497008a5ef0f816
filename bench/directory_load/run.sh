#!/usr/bin/env bash
# Runs the directory server load benchmark in a private network namespace (loopback only).
#   bench/directory_load/run.sh BUILD_DIR [single|shared] [CLIENTS] [extra bench options...]
# single: one instance; shared: INSTANCES (default 2) instances sharing one directory through
# redis-server, the clients spread over them. The namespace keeps this machine's open-file
# limit: one instance holds fewer clients than that limit.
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
mode="${2:-single}"
clients="${3:-19000}"
shift $(( $# < 3 ? $# : 3 ))
if [ -z "${PLX_IN_NETNS:-}" ]; then
  exec env PLX_IN_NETNS=1 unshare -rn "$0" "$build" "$mode" "$clients" "$@"
fi
ip link set lo up
server="$build/bin/plx_directory_server"
bench="$build/bench/bench_directory_load"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
limits=(--max-clients 60000 --max-per-address 16 --log-level warning)
case "$mode" in
  single)
    "$server" "${limits[@]}" --listen 127.0.0.1:2010 2>/tmp/plx_dirload_server.log & pids+=($!)
    targets=127.0.0.1:2010 ;;
  shared)
    redis-server --port 6390 --bind 127.0.0.1 --save '' --appendonly no --dir /tmp >/tmp/plx_dirload_redis.log 2>&1 & pids+=($!)
    sleep 0.3
    targets=""
    for ((i = 0; i < ${INSTANCES:-2}; i++)); do
      port=$((2010 + i))
      "$server" "${limits[@]}" --listen 127.0.0.1:$port --registry redis://127.0.0.1:6390 2>>/tmp/plx_dirload_server.log & pids+=($!)
      targets="$targets${targets:+,}127.0.0.1:$port"
    done ;;
  *) echo "mode is single or shared" >&2; exit 2 ;;
esac
sleep 0.5
count=$([ "$mode" = shared ] && echo "${INSTANCES:-2}" || echo 1)
serverPids=$(IFS=,; echo "${pids[*]: -$count}")
"$bench" --target "$targets" --pids "$serverPids" --clients "$clients" --workers 4 "$@"
