#!/usr/bin/env bash
# The run command: sets up, builds, starts the simulator's demo clusters and opens the window on them.
# Extra arguments go to the program. To use your own clusters instead, see the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QM_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# The simulator runs while its standard input stays open: the coprocess pipe is held until this script ends.
coproc SIM { exec node "$root/sim/dist/src/main.js" --scenario demo; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
if ! read -r -t 60 ready <&"${SIM[0]}"; then
  echo "run: the simulator did not start" >&2
  exit 1
fi
kubeconfig=$(node -e 'process.stdout.write(JSON.parse(process.argv[1]).kubeconfig)' "$ready")
echo "run: demo clusters are up; kubeconfig $kubeconfig"
KUBECONFIG=$kubeconfig "$build_dir/quillmarsh" "$@"
