# Sourced by the test scripts (they set $root and $logs). add_suite NAME STATUS adds one suite's counts from its log
# $logs/NAME.log (scripts/count-tests.mjs reads CTest, Vitest and node's runner). A skipped test counts as skipped,
# never as passed; a suite that ran no test, or whose runner failed without naming a failed test, counts as one
# failure.
passed=0 failed=0 skipped=0
add_suite() {
  local name=$1 status=$2 p f s skipped_names
  { read -r p f s; mapfile -t skipped_names; } < <(node "$root/scripts/count-tests.mjs" < "$logs/$name.log")
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then echo "$name: the runner failed (exit $status)"; f=1; fi
  if [ $((p + f)) -eq 0 ]; then echo "$name: no test ran"; f=1; fi
  for skipped_name in "${skipped_names[@]}"; do echo "$name: skipped: $skipped_name"; done
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
}
