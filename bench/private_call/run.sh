#!/usr/bin/env bash
# Private against plain calls between two copies of the built program, in namespaces of
# their own with a relay between them (needs root).
#   bench/private_call/run.sh BUILD_DIR [calls (10)] [cpu seconds (30)]
# BUILD_DIR was configured with -DPLX_BUILD_BENCH=ON and holds bin/parlix20.
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
shift
cmake --build "$build" -j"${PLX_BENCH_JOBS:-4}" --target bench_private_call parlix20 PLXAUD20 PLXENG20 >/dev/null
PLX_PARLIX20="$build/bin/parlix20" "$build/bench/bench_private_call" "$@"
