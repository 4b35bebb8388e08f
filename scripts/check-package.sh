#!/usr/bin/env bash
# Makes the package of a build and checks it: its control data, its file list with owners and modes, and, unpacked
# into a scratch root, a desktop entry and AppStream metadata that the validators accept and the very program that
# was built. Usage: check-package.sh <build dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }
# Under pipefail a `grep -q` that stops reading at its first match can end the writer before it with SIGPIPE and fail
# the pipeline by chance; the greps below read their whole input instead.

mapfile -t made < <(bash "$root/scripts/package.sh" "$build_dir" "$work/out")
deb=${made[0]}
bare=${made[1]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillmarsh ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), expected $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libssl3; do
  field Depends | tr ',' '\n' | sed 's/^ *//' | grep -x "$library" >/dev/null || fail "Depends lacks $library: $(field Depends)"
done
dpkg-deb --info "$deb" | grep '^ Description: fast desktop client for Kubernetes$' >/dev/null || fail "no description"

# Every file the desktop needs, owned by root, with the modes a package installs.
contents=$(dpkg-deb --contents "$deb")
expect_entry() {
  local mode=$1 path=$2
  awk -v mode="$mode" -v path="./usr/$path" '$1 == mode && $2 == "root/root" && $NF == path { found = 1 } END { exit !found }' \
    <<< "$contents" || fail "no $mode root/root ./usr/$path in:\n$contents"
}
expect_entry -rwxr-xr-x bin/quillmarsh
expect_entry -rw-r--r-- share/applications/com.quillmarsh.app.desktop
expect_entry -rw-r--r-- share/metainfo/com.quillmarsh.app.metainfo.xml
expect_entry -rw-r--r-- share/icons/hicolor/scalable/apps/com.quillmarsh.app.svg
for size in 16 24 32 48 64 128 256; do
  expect_entry -rw-r--r-- "share/icons/hicolor/${size}x${size}/apps/com.quillmarsh.app.png"
done
if grep -v '^d' <<< "$contents" | awk '{ print $NF }' | grep -v '^\./usr/' | grep . >/dev/null; then
  fail "files outside /usr"
fi

scratch="$work/root"
dpkg-deb --extract "$deb" "$scratch"
desktop-file-validate "$scratch/usr/share/applications/com.quillmarsh.app.desktop"
appstreamcli validate --no-net --pedantic "$scratch/usr/share/metainfo/com.quillmarsh.app.metainfo.xml" >/dev/null
# Stripped by the tool the build's install strips with (llvm-strip in a clang build): another strip writes other bytes.
strip_tool=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build_dir/CMakeCache.txt")
"${strip_tool:-strip}" -o "$work/stripped" "$build_dir/quillmarsh"
cmp -s "$scratch/usr/bin/quillmarsh" "$work/stripped" || fail "the packaged program is not the built one"

[ -x "$bare" ] && cmp -s "$bare" "$work/stripped" || fail "the bare executable is not the built program"
echo "package complete: $(basename "$deb"), $(basename "$bare")"
