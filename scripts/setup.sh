#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12. Safe to run again:
# apt is asked only for packages that are missing, npm only when a lock file changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  g++ cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libyaml-dev libbrotli-dev brotli libicu-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver
  fonts-inter fonts-liberation2
  librsvg2-bin desktop-file-utils appstream xsettingsd
  nodejs npm ca-certificates
  openssl curl
  clang libfuzzer-14-dev libclang-rt-14-dev
  clang-format-14
)

missing=()
for pkg in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# Node.js and npm may come from outside Debian on a developer machine; take what is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<< "${missing[*]}"
# kubectl is the reference client the tests compare with, always at /usr/bin/kubectl.
need_kubectl=false; [ -x /usr/bin/kubectl ] || need_kubectl=true
if ((${#missing[@]})) || $need_kubectl; then
  echo "setup: installing ${missing[*]}${missing[*]:+ }$($need_kubectl && echo kubectl)"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package lock (a second setup running at once): wait for it rather than fail.
  apt_wait=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq
  # The machine's `kubectl` package where its sources offer one, else Debian's own build (kubernetes-client).
  if $need_kubectl; then
    if apt-cache policy kubectl | grep -E 'Candidate: [0-9]' >/dev/null; then missing+=(kubectl); else missing+=(kubernetes-client); fi
  fi
  "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when node_modules is older than the lock file (the root: the formatter; tests/e2e: selenium-webdriver for
# the window tests).
for pkg_dir in . ui sim tests/e2e; do
  dir="$root/$pkg_dir"
  stamp="$dir/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $pkg_dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
