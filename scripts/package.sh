#!/usr/bin/env bash
# Builds the Debian package build/kvel-quorralink_<version>_amd64.deb: the program folder in
# /opt/kvel-quorralink, the service user kvel and the systemd unit kvel-quorralink.service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && cpack -G DEB -B "$PWD" >/dev/null)
rm -rf build/_CPack_Packages
ls "$PWD"/build/kvel-quorralink_*_amd64.deb
