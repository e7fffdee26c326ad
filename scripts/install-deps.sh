#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang clang-tidy libclang-rt-14-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev libqt6svg6
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils
  libssl-dev libcrypt-dev
  libmosquitto-dev mosquitto protobuf-compiler libprotobuf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsystemd-dev dpkg-dev adduser
  xvfb xauth openbox xdotool x11-utils qt6-translations-l10n
  iproute2
)

# Node.js and npm come from Debian unless the machine has them already (some ship their own).
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The independent OPC UA client of the endpoint's end-to-end test, node-opcua's own server
# for the endpoint's benchmark and the independent Sparkplug host of the MQTT tests, at their
# locked versions; installed again only when a lock file changed.
for folder in tests/opcua/node bench/opcua/node tests/mqtt/node; do
  dir=$(dirname "$0")/../$folder
  stamp=$dir/node_modules/.installed-package-lock.json
  if ! cmp -s "$dir/package-lock.json" "$stamp"; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
    cp "$dir/package-lock.json" "$stamp"
  fi
done
