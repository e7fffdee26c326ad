#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev libqt6svg6
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
)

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

# The independent OPC UA client of the endpoint's end-to-end test, at its locked versions.
npm ci --prefix "$(dirname "$0")/../tests/opcua/node" --no-audit --no-fund --loglevel=error
# The same client and node-opcua's own server, for the endpoint's benchmark.
npm ci --prefix "$(dirname "$0")/../bench/opcua/node" --no-audit --no-fund --loglevel=error
