#!/usr/bin/env bash
# Rewrites every source file in place in the project's layout: clang-format for C and C++ (.clang-format), prettier
# for TypeScript, JavaScript, CSS, HTML and JSON (.prettierrc). Running it again changes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/format-files.sh"
require_formatters
cd "$root"

cxx_files | xargs -0 -r -n 40 -P 4 "$clang_format" -i
# prettier may settle a long member chain only on a second pass: format again what the last pass left unsettled.
# Only the first pass uses the cache: it takes a file a pass has just written as settled, so the question and the
# passes after it go without.
mapfile -d '' web < <(prettier_files)
cache=$prettier_cache
for _ in 1 2 3; do
  "$prettier" --write --log-level=warn $cache "${web[@]}"
  cache=
  mapfile -t web < <("$prettier" --list-different "${web[@]}" || true)
  ((${#web[@]})) || exit 0
done
echo "format: prettier does not settle on: ${web[*]}" >&2
exit 1
