#!/usr/bin/env bash
# The C++ test suite built with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitized, or
# QM_SANITIZED_BUILD_DIR; the fuzz targets share that build). Any sanitizer report fails the test it happened in.
# Ends with "N passed, N failed, N skipped" like the test command.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_SANITIZED_BUILD_DIR:-$root/build-sanitized}
logs="$build_dir/test-logs"

bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
(cd "$root/ui" && npm run --silent build) && (cd "$root/sim" && npm run --silent build) || {
  echo "page or simulator build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON \
  >/dev/null && cmake --build "$build_dir" -j "$(nproc)" || {
  echo "build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
mkdir -p "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee "$logs/ctest.log"
status=${PIPESTATUS[0]}
# Counted as the test command counts (a skipped test is named and counted apart).
{ read -r passed failed skipped; mapfile -t skipped_names; } \
  < <(node "$root/scripts/count-tests.mjs" < "$logs/ctest.log")
for name in "${skipped_names[@]}"; do echo "skipped: $name"; done
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then echo "ctest failed (exit $status)"; failed=1; fi
if [ $((passed + failed)) -eq 0 ]; then echo "no test ran"; failed=1; fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
