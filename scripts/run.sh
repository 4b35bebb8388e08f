#!/usr/bin/env bash
# The run command: sets up, builds and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "${QM_BUILD_DIR:-$root/build}/quillmarsh" "$@"
