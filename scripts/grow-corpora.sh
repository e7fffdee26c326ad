#!/usr/bin/env bash
# Grows the fuzz corpora from the inputs the tests already build (configuration and settings
# files, the bytes of the serial lines, whole OPC UA conversations): runs the tests with
# KVEL_FUZZ_SEEDS set, then lets each fuzz target keep, of those seeds, only the ones that reach
# code its corpus does not (libFuzzer's -merge=1). What it adds to fuzz/corpus is to be
# committed; the corpora replay as ordinary tests (fuzz_*_replay).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
cmake -S . -B build-test -G Ninja -DKVEL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-test --parallel "$(nproc)"
# A failing test still leaves its inputs; the README's test run is what judges the tests.
KVEL_FUZZ_SEEDS=$seeds ctest --test-dir build-test --parallel "$(nproc)" -E package_install >/dev/null || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVEL_FUZZ=ON >/dev/null
export ASAN_OPTIONS=detect_leaks=0
for folder in "$seeds"/*/; do
  target=$(basename "$folder")
  cmake --build build-fuzz --parallel "$(nproc)" --target "fuzz_$target"
  mkdir -p "fuzz/corpus/$target"
  before=$(ls "fuzz/corpus/$target" | wc -l)
  "./build-fuzz/fuzz/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$folder" 2>/dev/null
  echo "$target: $(ls "$folder" | wc -l) seeds, corpus $before -> $(ls "fuzz/corpus/$target" | wc -l)"
done
