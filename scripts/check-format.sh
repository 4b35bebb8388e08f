#!/usr/bin/env bash
# Checks that every source file is in the project's layout (see scripts/format.sh). Lists the files that are not and
# exits 1; changes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/format-files.sh"
require_formatters
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# clang-format names each place it would change; each batch writes to its own file so parallel reports never mix.
export QM_FORMAT_REPORTS=$work
# Both formatters run at once.
cxx_files | xargs -0 -r -n 40 -P 4 sh -c '"$0" --dry-run "$@" 2> "$(mktemp -p "$QM_FORMAT_REPORTS" cxx.XXXXXX)"' \
  "$clang_format" &
cxx_run=$!
# prettier names the files it would change and exits 1 for them, 2 when it could not read one.
mapfile -d '' web < <(prettier_files)
prettier_status=0
# Without the cache: it holds every file format.sh wrote as formatted, even one a second pass would still change.
"$prettier" --list-different "${web[@]}" > "$work/web" || prettier_status=$?
if [ "$prettier_status" -gt 1 ]; then
  echo "check-format: prettier failed (exit $prettier_status)"
  exit 1
fi
wait "$cxx_run" || { cat "$work"/cxx.* >&2; echo "check-format: clang-format failed"; exit 1; }
cat "$work"/cxx.* 2>/dev/null |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: warning: code should be clang-formatted \[-Wclang-format-violations\]$/\1/p' |
  cat - "$work/web" > "$work/unformatted"

if [ -s "$work/unformatted" ]; then
  sort -u "$work/unformatted" > "$work/listed"
  echo "check-format: $(wc -l < "$work/listed") file(s) are not formatted:"
  sed 's/^/  /' "$work/listed"
  echo "check-format: run 'bash scripts/format.sh' to format them."
  exit 1
fi
echo "check-format: all files formatted"
