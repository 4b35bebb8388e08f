#!/usr/bin/env bash
# The C++ test suite and every fuzz target's corpus replay, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitized, or QM_SANITIZED_BUILD_DIR; scripts/fuzz.sh shares that build). Any
# sanitizer report fails the test it happened in. Ends with "N passed, N failed, N skipped" like the test command.
# Not part of the test command: the second build of everything does not fit CI's time on two cores.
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
ctest_status=${PIPESTATUS[0]}
bash "$root/scripts/fuzz.sh" --replay 2>&1 | tee "$logs/fuzz.log"
fuzz_status=${PIPESTATUS[0]}

# Counted as the test command counts.
source "$root/scripts/suite-counts.sh"
add_suite ctest "$ctest_status"
add_suite fuzz "$fuzz_status"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
