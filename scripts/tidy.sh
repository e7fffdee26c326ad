#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the C++ files changed lately, in an existing
# build directory that has its compile commands and generated headers.
#   scripts/tidy.sh [build-dir] [base-commit]
# The base defaults to the newest commit a day older than HEAD: each CI run reads the day's changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build-test}
base=${2:-}
if [[ -z "$base" ]]; then
  day_before=$(date -d "$(git log -1 --format=%cI HEAD) - 1 day" --iso-8601=seconds)
  base=$(git rev-list -1 --before="$day_before" HEAD || true)
fi
if [[ -z "$base" ]]; then
  echo "tidy: no commit a day older than HEAD; every source file is read"
  base=$(git hash-object -t tree /dev/null)
fi

# Only files the build compiles: a deleted or generated file has no compile command.
mapfile -t files < <(git diff --name-only --diff-filter=d "$base" HEAD -- '*.cpp' |
  while read -r f; do grep -qF "\"$root/$f\"" "$dir/compile_commands.json" && echo "$f"; done)
if ((${#files[@]} == 0)); then
  echo "tidy: no changed C++ file"
  exit 0
fi
echo "tidy: ${#files[@]} changed files"
folders='acquisition|app|archive|bench|charts|config|core|fuzz|mqtt|opc|remote|tests|tools'
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$dir" --quiet --warnings-as-errors='*' --extra-arg=-Wno-error \
    --header-filter="^$root/($folders)/" 2>/dev/null
