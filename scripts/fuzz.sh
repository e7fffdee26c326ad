#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   FUZZ_SECONDS (default 60) per target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVEL_FUZZ=ON >/dev/null
targets=$(cmake --build build-fuzz --target help | sed -n 's/^\(fuzz_[a-z_]*\):.*/\1/p' | grep -v '_autogen' | sort -u || true)
if [[ -z "$targets" ]]; then
  echo "no fuzz targets"
  exit 0
fi
cmake --build build-fuzz --parallel "$(nproc)" --target $targets
export ASAN_OPTIONS=detect_leaks=0
for t in $targets; do
  corpus=fuzz/corpus/${t#fuzz_}
  work=$(mktemp -d)
  [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $t for ${seconds}s"
  ./build-fuzz/fuzz/"$t" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | tail -3
  rm -rf "$work"
done
