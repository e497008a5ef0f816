#!/usr/bin/env bash
# Installs the Debian packages Parlix needs to build, run and test; only the missing ones.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libgsm1-dev libgsm-tools
  portaudio19-dev libasound2-dev libasound2-plugins
  libv4l-dev libsndfile1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  libasio-dev libhiredis-dev redis-server
  sox python3 iproute2 util-linux dbus-daemon
  nftables vde-switch vde-wirefilter miniupnpd-nftables libminiupnpc-dev libnatpmp-dev
  pulseaudio pulseaudio-utils
  fonts-dejavu-core xvfb xauth x11-utils
  dpkg-dev desktop-file-utils appstream systemd
  # test and tool dependencies: the screen-reader test and the window pictures
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 openbox xdotool imagemagick
)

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
