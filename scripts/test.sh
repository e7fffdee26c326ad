#!/usr/bin/env bash
# Builds and runs every test.
#   scripts/test.sh             the ordinary build (build/)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --tsan      ThreadSanitizer, threaded parts only (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

mode=${1:-plain}
case "$mode" in
  plain)      dir=build-test;    flags=(-DCMAKE_BUILD_TYPE=Debug);           ctest_args=() ;;
  --sanitize) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKVEL_SANITIZE=ON); ctest_args=() ;;
  --tsan)     dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKVEL_TSAN=ON);     ctest_args=(-L threads) ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# The leak check does not take thread-local storage as a root: this compiler's checker reads the
# dynamic TLS of libraries loaded at run time and now and then dies of a stale slot at a server's
# exit ("Tracer caught signal 11"). Memory held only there would be reported, not hidden.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0:use_tls=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/tsan.supp:halt_on_error=1}

cmake -S . -B "$dir" -G Ninja -DKVEL_WERROR=ON "${flags[@]}" >/dev/null
targets=()
if [[ $mode == --tsan ]]; then
  # Only the threaded parts run under ThreadSanitizer: build just their test programs.
  mapfile -t targets < <(ctest --test-dir "$dir" -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
  if ((${#targets[@]} == 0)); then
    echo "no threaded tests"
    exit 0
  fi
  targets=(--target "${targets[@]}")
fi
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" "${ctest_args[@]}" | tee "$log"; then
  exit 0
fi
# Now and then the ThreadSanitizer runtime cannot map its shadow memory ("failed to allocate",
# errno 12) and the test program dies: that is no finding about the code under test. Only
# then, and only when no report came, are the failed tests run once more.
if [[ $mode == --tsan ]] && grep -q "ThreadSanitizer failed to allocate" "$log" && ! grep -q "WARNING: ThreadSanitizer" "$log"; then
  echo "ThreadSanitizer could not map memory: running the failed tests once more"
  ctest --test-dir "$dir" --output-on-failure --rerun-failed
else
  exit 1
fi
