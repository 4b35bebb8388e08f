#!/usr/bin/env bash
# The fuzz targets (fuzz/*.cpp), built with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder (build-fuzz, or QM_FUZZ_BUILD_DIR).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target (default: all) for SECONDS (default 60). New inputs
#                                           go to build-fuzz/fuzz-work/TARGET, crashes to .../fuzz-crashes/TARGET;
#                                           with QM_FUZZ_MERGE=1 the inputs that add coverage are merged into the
#                                           committed corpus fuzz/corpus/TARGET afterwards.
#   scripts/fuzz.sh --replay                run every target once over its committed corpus; one line per target,
#                                           then "fuzz: N passed, N failed".
# Targets are named for what they read (fuzz/json_text.cpp is the target json_text).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus_root=$root/fuzz/corpus

build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON \
    >/dev/null || return 1
  cmake --build "$build_dir" -j "$(nproc)" --target fuzz
}

all_targets() {
  for source in "$root"/fuzz/*.cpp; do basename "$source" .cpp; done
}

# Sanitizer reports end the run with a crash; leaks are reported too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The tokens each target's input is made of (fuzz/dictionaries).
dictionary_args() {
  local dict
  case $1 in
    kubeconfig_files) dict=kubeconfig ;;
    yaml_*) dict=yaml ;;
    *) dict=json ;;
  esac
  echo "-dict=$root/fuzz/dictionaries/$dict.dict"
}

replay() {
  local passed=0 failed=0 target log
  mkdir -p "$build_dir/fuzz-logs"
  for target in $(all_targets); do
    log="$build_dir/fuzz-logs/$target.replay.log"
    if [ -z "$(ls -A "$corpus_root/$target" 2>/dev/null)" ]; then
      echo "fuzz $target: FAILED (no corpus in fuzz/corpus/$target)"
      failed=$((failed + 1))
      continue
    fi
    # Every committed input once, each alone (-runs=0 only loads the corpus; a crash on any file fails the target).
    if "$build_dir/fuzz_$target" -runs=0 -rss_limit_mb=4096 "$corpus_root/$target" >"$log" 2>&1; then
      echo "fuzz $target: passed ($(ls "$corpus_root/$target" | wc -l) inputs)"
      passed=$((passed + 1))
    else
      echo "fuzz $target: FAILED (log: $log)"
      tail -40 "$log"
      failed=$((failed + 1))
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

run_for() {
  local seconds=$1 target=$2
  local work="$build_dir/fuzz-work/$target" crashes="$build_dir/fuzz-crashes/$target/"
  mkdir -p "$work" "$crashes" "$build_dir/fuzz-logs"
  echo "fuzz $target: ${seconds}s"
  # Inputs of at most 16 KiB: enough for every structure, and mutations of the large captured answers stay fast.
  "$build_dir/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=4096 -timeout=30 \
    -print_final_stats=1 \
    -artifact_prefix="$crashes" $(dictionary_args "$target") "$work" "$corpus_root/$target" \
    >"$build_dir/fuzz-logs/$target.log" 2>&1
  local status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$build_dir/fuzz-logs/$target.log" | sed "s/^/  /"
  if [ "$status" -ne 0 ]; then
    echo "  crashed: see $build_dir/fuzz-logs/$target.log and $crashes"
  fi
  # Only an input that reaches an edge no other input reaches joins the corpus (hit counts alone would bring in
  # hundreds of inputs a session, and the test command replays every one).
  if [ "${QM_FUZZ_MERGE:-0}" = 1 ]; then
    "$build_dir/fuzz_$target" -merge=1 -use_counters=0 -rss_limit_mb=4096 "$corpus_root/$target" "$work" \
      >"$build_dir/fuzz-logs/$target.merge.log" 2>&1
  fi
  return "$status"
}

build || { echo "fuzz: build failed"; echo "fuzz: 0 passed, 1 failed"; exit 1; }
if [ "${1:-}" = "--replay" ]; then
  replay
  exit $?
fi
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || read -r -a targets <<< "$(all_targets | tr '\n' ' ')"
status=0
for target in "${targets[@]}"; do run_for "$seconds" "$target" || status=1; done
exit "$status"
