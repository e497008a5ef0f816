#!/usr/bin/env bash
# Installs what is missing, builds Parlix and starts it from its working directory.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLX_BUILD_DIR:-$top/build}"

bash "$top/scripts/install-deps.sh" --run
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

# The program reads its log and sounds from the current directory.
work="${PLX_WORK_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/parlix}"
mkdir -p "$work"
for f in "$top"/data/*; do
  [ -e "$f" ] || continue
  name="$(basename "$f")"
  [ -e "$work/$name" ] || cp "$f" "$work/$name"
done
cd "$work"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting Parlix on a virtual X display." >&2
  exec xvfb-run -a "$build/bin/parlix20"
fi
exec "$build/bin/parlix20"
