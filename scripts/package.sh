#!/usr/bin/env bash
# Makes the installable forms of a build: a Debian package (the program, its desktop entry, AppStream metadata and
# icons under /usr) and the bare executable for a folder of the user's own, from which it can update itself; both
# hold the built program stripped of its symbols.
# Usage: package.sh [build dir] [output dir]   (defaults: build, <build dir>/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$root/build}" && pwd)
out_dir=${2:-$build_dir/package}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "package: $build_dir is not a configured build" >&2; exit 1; }
[ -x "$build_dir/quillmarsh" ] || { echo "package: $build_dir holds no built program" >&2; exit 1; }
arch=$(dpkg --print-architecture)
machine=$(uname -m)

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
# Stripped of its symbols and debug information, as packages ship programs.
DESTDIR="$staging" cmake --install "$build_dir" --prefix /usr --strip >/dev/null
# Package files are root's and readable by all, whatever the umask of the build.
chmod -R u+rwX,go+rX,go-w "$staging"

# The packages that hold the libraries the program links to, as this system installed them.
depends=$(
  objdump -p "$staging/usr/bin/quillmarsh" | awk '/NEEDED/ { print $2 }' | while read -r library; do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
    [ -n "$path" ] || { echo "package: no installed $library" >&2; exit 1; }
    dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1 ||
      dpkg -S "$path" | head -n1 | cut -d: -f1
  done | sort -u | paste -sd, | sed 's/,/, /g'
)

mkdir -p "$staging/DEBIAN"
cat > "$staging/DEBIAN/control" <<CONTROL
Package: quillmarsh
Version: $version
Architecture: $arch
Maintainer: Quillmarsh <packages@quillmarsh.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$staging" | cut -f1)
Depends: $depends
Section: devel
Priority: optional
Description: fast desktop client for Kubernetes
 Quillmarsh works with many Kubernetes clusters at once: live tables of every
 kind, container logs, shells, port forwards, object editing and the health of
 each cluster, in one window.
CONTROL

mkdir -p "$out_dir"
deb="$out_dir/quillmarsh_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$staging" "$deb" >/dev/null
bare="$out_dir/quillmarsh-${version}-linux-${machine}"
install -m 0755 "$staging/usr/bin/quillmarsh" "$bare"
echo "$deb"
echo "$bare"
