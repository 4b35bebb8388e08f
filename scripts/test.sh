#!/usr/bin/env bash
# The test command: sets up, builds, runs every suite (C++ via CTest, with the replay of every fuzz target's corpus;
# the page via Vitest, the simulator's own tests, the end-to-end tests of the real window under Xvfb) and ends with
# one line "N passed, N failed, N skipped"; then the C++ tests of the readers of outside input and the replay again
# under the sanitizers (scripts/test-sanitized.sh).
# Exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_BUILD_DIR:-$root/build}
export QM_BUILD_DIR=$build_dir
logs="$build_dir/test-logs"

bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
mkdir -p "$logs"
source "$root/scripts/suite-counts.sh"

# The layout check comes first, as it is quick; it counts as one test, and the other suites run whatever it says.
# It is on once the tree is formatted (.format-enforced).
if [ -f "$root/.format-enforced" ]; then
  if bash "$root/scripts/check-format.sh"; then
    passed=$((passed + 1))
  else
    echo "format: failed"; failed=$((failed + 1))
  fi
else
  echo "format check skipped: the tree is not formatted yet (no .format-enforced)"
fi
bash "$root/scripts/build.sh" || { echo "build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }

# C++: CTest, one test per GoogleTest case and one per fuzz target (the replay of its committed corpus).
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
# Folder circles: the check's tests end with the page and the core, which must have none.
(cd "$root" && node --test scripts/check-imports.test.mjs) 2>&1 | tee "$logs/imports.log"
add_suite imports "${PIPESTATUS[0]}"
# The built program in its real window under Xvfb, driven by WebKitWebDriver.
run_node_suite e2e "$root/tests/e2e"
# The readers of outside input under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their own.
bash "$root/scripts/test-sanitized.sh" --page-built 2>&1 | tee "$logs/sanitized.log"
add_suite sanitized "${PIPESTATUS[0]}"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
