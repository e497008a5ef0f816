#!/usr/bin/env bash
# Installs the Debian packages Parlix needs; only the missing ones.
#   install-deps.sh          what building and packaging need (the README's install paths)
#   install-deps.sh --run    also what running a build needs (scripts/run.sh)
#   install-deps.sh --test   also everything the tests start or compare against (scripts/test.sh)
#   --list prints the chosen packages, one a line, and installs nothing.
set -euo pipefail

build=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libgsm1-dev portaudio19-dev libasound2-dev
  libv4l-dev libsndfile1-dev zlib1g-dev
  libasio-dev libhiredis-dev libminiupnpc-dev libnatpmp-dev
  libsodium-dev libopus-dev libvpx-dev libwebrtc-audio-processing-dev
  dpkg-dev file
)
# Sound through the desktop's sound server, and a virtual display when there is none.
run=(
  libasound2-plugins
  fonts-dejavu-core xvfb xauth
)
# Test frameworks, reference tools, and the real daemons the tests start and stop.
test=(
  libgsm-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  redis-server
  sox python3 iproute2 util-linux dbus-daemon
  nftables vde-switch vde-wirefilter miniupnpd-nftables
  pulseaudio pulseaudio-utils
  x11-utils openbox xdotool dunst dbus-bin imagemagick
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  desktop-file-utils appstream systemd
  espeak-ng python3-numpy python3-scipy baresip
)

packages=("${build[@]}")
list=0
for arg in "$@"; do
  case "$arg" in
    --run) packages+=("${run[@]}") ;;
    --test) packages+=("${run[@]}" "${test[@]}") ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--run] [--test] [--list]" >&2; exit 2 ;;
  esac
done
if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
