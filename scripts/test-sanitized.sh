#!/usr/bin/env bash
# The C++ test suite built with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitized, or
# QM_SANITIZED_BUILD_DIR; the fuzz targets share that build). Any sanitizer report fails the test it happened in.
# Ends with "N passed, N failed" like the test command.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_SANITIZED_BUILD_DIR:-$root/build-sanitized}
logs="$build_dir/test-logs"

bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
(cd "$root/ui" && npm run --silent build) && (cd "$root/sim" && npm run --silent build) || {
  echo "page or simulator build failed"; echo "0 passed, 1 failed"; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON \
  >/dev/null && cmake --build "$build_dir" -j "$(nproc)" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
mkdir -p "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee "$logs/ctest.log"
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/ctest.log" | tail -1)
if [ -z "$line" ]; then echo "0 passed, 1 failed"; exit 1; fi
total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<< "$line"); bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<< "$line")
echo "$((total - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
