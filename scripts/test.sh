#!/usr/bin/env bash
# The test command: sets up, builds, runs every suite (C++ via CTest, the page via Vitest, the simulator's own
# tests, the end-to-end tests of the real window under Xvfb) and ends with one line "N passed, N failed".
# Exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_BUILD_DIR:-$root/build}
export QM_BUILD_DIR=$build_dir
logs="$build_dir/test-logs"

bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }
mkdir -p "$logs"

passed=0 failed=0
add() { passed=$((passed + $1)); failed=$((failed + $2)); }

# C++: CTest prints "N% tests passed, F tests failed out of T".
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$logs/ctest.log"
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/ctest.log" | tail -1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<< "$line"); bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<< "$line")
  add $((total - bad)) "$bad"
elif grep -q 'No tests were found' "$logs/ctest.log"; then :
else add 0 1; fi

# Page and simulator: Vitest and node's runner both report through a JSON-free summary we parse here.
run_node_suite() {
  local name=$1 dir=$2
  (cd "$dir" && npm run --silent test) 2>&1 | tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  local counts
  counts=$(node "$root/scripts/count-tests.mjs" "$name" < "$logs/$name.log")
  read -r p f <<< "$counts"
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  add "$p" "$f"
}
run_node_suite ui "$root/ui"
run_node_suite sim "$root/sim"
# The built program in its real window under Xvfb, driven by WebKitWebDriver.
run_node_suite e2e "$root/tests/e2e"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
