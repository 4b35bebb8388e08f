#!/usr/bin/env bash
# Builds the page, the simulator and the native program into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_BUILD_DIR:-$root/build}

(cd "$root/ui" && npm run --silent build)
(cd "$root/sim" && npm run --silent build)
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${QM_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
