#!/usr/bin/env bash
# The test command: sets up, builds, runs every suite (C++ via CTest, the page via Vitest, the simulator's own
# tests, the end-to-end tests of the real window under Xvfb, the replay of the fuzz corpora) and ends with one line
# "N passed, N failed, N skipped".
# Exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_BUILD_DIR:-$root/build}
export QM_BUILD_DIR=$build_dir
logs="$build_dir/test-logs"

bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
mkdir -p "$logs"

passed=0 failed=0 skipped=0
# Adds one suite's counts from its log (scripts/count-tests.mjs reads CTest, Vitest and node's runner). A skipped
# test counts as skipped, never as passed; a suite that ran no test, or whose runner failed without naming a failed
# test, counts as one failure.
add_suite() {
  local name=$1 status=$2 p f s skipped_names
  { read -r p f s; mapfile -t skipped_names; } < <(node "$root/scripts/count-tests.mjs" < "$logs/$name.log")
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then echo "$name: the runner failed (exit $status)"; f=1; fi
  if [ $((p + f)) -eq 0 ]; then echo "$name: no test ran"; f=1; fi
  for skipped_name in "${skipped_names[@]}"; do echo "$name: skipped: $skipped_name"; done
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
}

# C++: CTest, one test per GoogleTest case.
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$logs/ctest.log"
add_suite ctest "${PIPESTATUS[0]}"
# The fault soak runs with fixed seeds and one drawn for this run: print them all (QM_SOAK_SEED=N repeats a run).
grep -h "^fault soak seed" "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null

# Page and simulator: Vitest and node's test runner.
run_node_suite() {
  local name=$1 dir=$2
  (cd "$dir" && npm run --silent test) 2>&1 | tee "$logs/$name.log"
  add_suite "$name" "${PIPESTATUS[0]}"
}
run_node_suite ui "$root/ui"
run_node_suite sim "$root/sim"
# The built program in its real window under Xvfb, driven by WebKitWebDriver.
run_node_suite e2e "$root/tests/e2e"

# Every fuzz target once over its committed corpus (clang, sanitizers; a build folder of its own): one test per target.
bash "$root/scripts/fuzz.sh" --replay 2>&1 | tee "$logs/fuzz.log"
add_suite fuzz "${PIPESTATUS[0]}"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
