#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the program, a valid desktop entry,
# valid AppStream metadata and the icon at every size. Usage: check-install.sh <build dir>
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quillmarsh"
desktop-file-validate "$prefix/share/applications/com.quillmarsh.app.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.quillmarsh.app.metainfo.xml"
test -s "$prefix/share/icons/hicolor/scalable/apps/com.quillmarsh.app.svg"
for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/com.quillmarsh.app.png"
  # The PNG header's width and height are the size its folder names.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || { echo "$png is ${width}x${height}, not ${size}x${size}"; exit 1; }
done
echo "install tree complete"
