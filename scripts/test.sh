#!/usr/bin/env bash
# Installs what is missing, builds Parlix and runs every test:
#   1. the normal build and all tests but the fuzzers;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests;
#   3. a ThreadSanitizer build of the audio library tests;
#   4. the libFuzzer targets (clang), each for a bounded time from its seed corpus.
# PLX_TEST_QUICK=1 runs only stage 1.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${PLX_TEST_BUILD_ROOT:-$top/build-test}"
jobs="$(nproc)"

bash "$top/scripts/install-deps.sh" --test

stage() { echo; echo "=== $* ==="; }

stage "build"
# Line tables are enough for the traces of a failing test, and build much faster than full debug data.
cmake -S "$top" -B "$out/main" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DPLX_BUILD_TESTS=ON >/dev/null
cmake --build "$out/main" -j"$jobs"
stage "tests"
ctest --test-dir "$out/main" -LE fuzz --output-on-failure -j"$jobs"

if [ "${PLX_TEST_QUICK:-0}" = "1" ]; then
  exit 0
fi

stage "sanitizer build (address, undefined)"
cmake -S "$top" -B "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DPLX_BUILD_TESTS=ON \
  -DPLX_SANITIZE=ON >/dev/null
cmake --build "$out/asan" -j"$jobs"
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$out/asan" -LE fuzz --output-on-failure -j"$jobs"

stage "thread sanitizer build (audio library)"
cmake -S "$top" -B "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DPLX_BUILD_TESTS=ON -DPLX_TSAN=ON >/dev/null
cmake --build "$out/tsan" -j"$jobs" --target plx_audio_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$out/tsan" -L audio --output-on-failure

stage "fuzzers"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLX_BUILD_TESTS=ON -DPLX_FUZZ=ON >/dev/null
cmake --build "$out/fuzz" -j"$jobs" --target plx_fuzzers
ctest --test-dir "$out/fuzz" -L fuzz --output-on-failure
