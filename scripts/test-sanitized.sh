#!/usr/bin/env bash
# The C++ tests of the folders that read outside input (codec, kube, rows, table, state, streams, sessions) and every
# fuzz target's corpus replay (CTest), built with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitized (or QM_SANITIZED_BUILD_DIR). Any sanitizer report ends the test it happened in, which fails. The
# fault soak of live tables stays with the normal build: under the sanitizers its runs took two thirds of the time. Ends with "N passed, N failed, N skipped" like the test command, which runs it after the
# normal build's tests with --page-built (the page and the simulator the tests start are built already).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_SANITIZED_BUILD_DIR:-$root/build-sanitized}
logs="$build_dir/test-logs"

if [ "${1:-}" != "--page-built" ]; then
  bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
  (cd "$root/ui" && npm run --silent build) && (cd "$root/sim" && npm run --silent build) || {
    echo "page or simulator build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
fi
# Only what CTest runs: not the program's own executable, not the benchmarks.
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON \
  >/dev/null && cmake --build "$build_dir" -j "$(nproc)" --target test_programs || {
  echo "sanitized build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
mkdir -p "$logs"

# A report ends the process whatever these say (the build makes every check fatal); leaks are reported at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900 -E FaultSoak) 2>&1 | tee "$logs/ctest.log"
ctest_status=${PIPESTATUS[0]}

source "$root/scripts/suite-counts.sh"
add_suite ctest "$ctest_status"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
