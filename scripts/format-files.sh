# Sourced by scripts/format.sh and scripts/check-format.sh (they set $root). Defines the two formatters and the files
# each one owns: files git tracks or would track (new, not ignored), so build output and installed packages never
# count; .prettierignore drops what tools write (lock files, dist/) and prose.
clang_format=${QM_CLANG_FORMAT:-clang-format-14}
prettier="$root/node_modules/.bin/prettier"
# prettier's writes skip a file they have seen formatted with the same content and settings (node_modules/.cache).
prettier_cache="--cache --cache-strategy content"

require_formatters() {
  local missing=()
  command -v "$clang_format" >/dev/null || missing+=("$clang_format")
  [ -x "$prettier" ] || missing+=(prettier)
  if ((${#missing[@]})); then
    echo "format: ${missing[*]} not installed: run bash scripts/setup.sh" >&2
    return 1
  fi
}

# NUL-separated paths, relative to $root, of the files that exist.
owned_files() {
  git -C "$root" ls-files -z --cached --others --exclude-standard -- "$@" |
    while IFS= read -r -d '' path; do [ -f "$root/$path" ] && printf '%s\0' "$path"; done
}

# The core, its tests, benchmarks and fuzz targets.
cxx_files() { owned_files 'src/*' 'tests/*' 'bench/*' 'fuzz/*' | grep -zE '\.(c|cc|cpp|h|hpp)$'; }

# The page, the simulator, the window tests and the Node scripts.
prettier_files() {
  owned_files 'ui/*' 'sim/*' 'tests/e2e/*' 'bench/*' 'scripts/*' package.json .prettierrc |
    grep -zE '(\.(ts|tsx|js|mjs|css|html|json)|\.prettierrc)$'
}
