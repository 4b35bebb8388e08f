#!/usr/bin/env bash
# Live-table benchmark: for 10k, 50k and 100k pods on a fresh simulator, the time from the stream's start to its
# first row on the page and to its first "synced" (with rows per second, page bytes, the core's peak memory and
# what it holds once synced, per row), the floor of downloading and parsing the same Table pages, and `kubectl get
# pods -A -o wide` on the same cluster (its time and peak memory), with the ratios.
# Usage: scripts/bench.sh [pod counts...]   (default: 10000 50000 100000)
#
# Churn benchmark: simulated clusters of many pods under steady churn, one watch stream per cluster in the
# benchmark's own process: its CPU time (the simulator runs apart), messages and rows per second, and the latency
# from the simulator's write of a change to the message that carries it.
# Usage: scripts/bench.sh churn [--seconds 60] [--clusters 3] [--pods 20000] [--rate 1000]
#
# Logs benchmark: a container log of 200k lines through a logs view, next to kubectl logs on the same log.
# Usage: scripts/bench.sh logs
#
# Port-forward benchmark: local connections to a simulated pod's echo port: time to the first echoed byte, and
# bytes per second both ways, next to the port-forward stream alone.
# Usage: scripts/bench.sh portforward
#
# Window benchmark: what a user waits for when a pod table opens. The optimised program in its real window (under
# Xvfb), freshly started: the page discovers the cluster's kinds and calls watch_start; the time to the page's
# "synced" and the rows that reached the page per second, next to kubectl in a new process with an empty cache.
# Usage: scripts/bench.sh window [pod counts...]   (default: 10000 50000)
#
# Table benchmark: the resource table in the optimised program's real window (under Xvfb) with the pods of three
# simulated clusters: first rows and all rows at each size, then churn: frame intervals, the time of each update step,
# a filter keystroke and a header click to their repaint, the web process's memory.
# Usage: scripts/bench.sh table [--seconds 60] [--rate 1000] [sizes...]   (default: 50000 100000)
#
# The same figures for the page alone: the table of a bench-only build of the page (ui/bench, never shipped) run in
# the program's window, its pods made by a seeded generator in the page; no simulator, no stream of the core.
# Usage: scripts/bench.sh table-page [--seconds 60] [--rate 1000] [sizes...]   (default: 50000 100000)
#
# Link benchmark: 10k and 50k pods through a throttling proxy at 100 Mbit/s with 30 ms round trips and at 1 Gbit/s
# with 5 ms (the bandwidth shared by every connection through it): our time to "synced", bytes on the link and the
# core's CPU time, with gzip and without, next to `kubectl get pods -A -o wide` through the same link; with the
# machine's load average.
# Usage: scripts/bench.sh link [pod counts...]   (default: 10000 50000)
#
# Namespace lists benchmark: pods in 20 namespaces on a simulator that takes 130 ms for each list page of 500 (as a
# real server converting the page), and on a replay of its answers that pauses as long and costs nothing else: our
# time to the first row and to "synced" with one list and with lists of one namespace each, four at once, and the
# core's memory, next to the floor of four such lists downloaded with and without compression and `kubectl get pods
# -A -o wide`; medians of 5 rounds, with the machine's load average. QM_BENCH_PAGE_MS sets the page time,
# QM_BENCH_ROUNDS the rounds.
# Usage: scripts/bench.sh ns-lists [pod counts...]   (default: 50000 100000)
# Log view benchmark: a container log followed in the real window (under Xvfb) at 40,000 lines per second for 60 s:
# the page's frame intervals with plain lines, a search, wrapping and colours; search keystrokes while it streams;
# "copy visible logs" at 50,000 lines.
# Usage: scripts/bench.sh logs-window [seconds] [lines per second]   (default: 60 40000)
#
# Cluster health benchmark: cluster_summary and cluster_issues at 1k and 50k pods: time, bytes the cluster sent,
# peak memory.
# Usage: scripts/bench.sh health
#
# Usage sort benchmark: the pod table sorted by CPU and Memory in the optimised program's real window (under Xvfb),
# three simulated clusters serving the metrics API: header clicks to the sorted repaint, and the re-sort a new usage
# sample causes; with the machine's load average.
# Usage: scripts/bench.sh usage-sort [pods]   (default: 100000)
#
# Rest benchmark: the README's demo (the simulator's demo clusters) on the overview of the optimised program's real
# window (under Xvfb): the proportional set size of the core, the web process and the network process, and their sum,
# sampled at rest; with the machine's load average.
# Usage: scripts/bench.sh rest [--settle 20] [--samples 6] [--every 10]
#
# Metrics benchmark: the usage history of 3 clusters x 20k pods after 24 h of 15 s polls (bytes per pod),
# pod_usage per call at 1k and 20k pods, a pod-spec listing at 20k pods, and kubectl top pods -A on the same cluster.
# Usage: scripts/bench.sh metrics
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM_BENCH_BUILD_DIR:-$root/build-bench}  # optimised, apart from the debug build of the tests

# The optimised build of one target, with the simulator it runs against.
build_target() {
  (cd "$root/sim" && npm run --silent build)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$1" >/dev/null
}

# A benchmark script of tests/e2e in the optimised program's real window under Xvfb, the page built first.
window_bench() {
  local script=$1
  shift
  (cd "$root/ui" && npm run --silent build)
  build_target quillmarsh
  cd "$root/tests/e2e"
  QM_BUILD_DIR=$build exec xvfb-run -a -s '-screen 0 1600x1000x24' node "$script" "$@"
}

if [ "${1:-}" = logs ]; then
  build_target log_stream_bench
  exec "$build/log_stream_bench" --benchmark_counters_tabular=true
fi

if [ "${1:-}" = portforward ]; then
  build_target port_forward_bench
  exec "$build/port_forward_bench" --benchmark_counters_tabular=true
fi

if [ "${1:-}" = window ]; then
  shift
  window_bench table-bench.mjs "$@"
fi

if [ "${1:-}" = table ]; then
  shift
  window_bench resource-table-bench.mjs "$@"
fi

if [ "${1:-}" = table-page ]; then
  shift
  (cd "$root/ui" && npm run --silent build && QM_BENCH_PAGE_OUT="$build/table-page" npx vite build --logLevel error \
    --config vite.bench.config.ts)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quillmarsh >/dev/null
  cd "$root/tests/e2e"
  QM_BUILD_DIR=$build QM_BENCH_PAGE=$build/table-page/table-page.js \
    exec xvfb-run -a -s '-screen 0 1600x1000x24' node resource-table-bench.mjs --page "$@"
fi

if [ "${1:-}" = logs-window ]; then
  shift
  window_bench logs-bench.mjs "$@"
fi

if [ "${1:-}" = link ]; then
  shift
  build_target watch_bench
  exec node "$root/bench/link-bench.mjs" "$build" "$@"
fi

if [ "${1:-}" = ns-lists ]; then
  shift
  build_target watch_bench
  exec node "$root/bench/ns-lists-bench.mjs" "$build" "$@"
fi

if [ "${1:-}" = health ]; then
  (cd "$root/sim" && npm run --silent build)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target cluster_health_bench >/dev/null
  exec "$build/cluster_health_bench" --benchmark_counters_tabular=true
fi

if [ "${1:-}" = metrics ]; then
  build_target metrics_bench
  exec "$build/metrics_bench" --benchmark_counters_tabular=true
fi

if [ "${1:-}" = usage-sort ]; then
  shift
  window_bench usage-sort-bench.mjs "$@"
fi

if [ "${1:-}" = rest ]; then
  shift
  window_bench rest-bench.mjs "$@"
fi

if [ "${1:-}" = churn ]; then
  shift
  build_target table_churn_bench
  exec "$build/table_churn_bench" "$@"
fi

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 50000 100000)

(cd "$root/sim" && npm run --silent build)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target watch_bench >/dev/null

json_field() { node -e "const j=JSON.parse(require('fs').readFileSync(0,'utf8'));console.log($1)"; }
ms_now() { date +%s%N | cut -c1-13; }

for pods in "${counts[@]}"; do
  fifo=$(mktemp -u); mkfifo "$fifo"
  node "$root/sim/dist/src/main.js" --scenario empty <"$fifo" >"$fifo.out" 2>/dev/null &
  sim_pid=$!
  exec 7>"$fifo"  # the simulator runs while this end stays open
  until [ -s "$fifo.out" ]; do sleep 0.1; done
  info=$(head -1 "$fifo.out")
  kubeconfig=$(echo "$info" | json_field 'j.kubeconfig')
  control=$(echo "$info" | json_field 'j.control')
  cluster=$(echo "$info" | json_field 'j.clusters[0].name')
  curl -sf -X POST "$control/clusters/$cluster/seed" -H 'Content-Type: application/json' \
    -d "{\"resource\":\"pods\",\"count\":$pods,\"seed\":1}" >/dev/null

  # kubectl's time and its peak memory (the largest resident size of the child).
  kubectl_figures=$(python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(round((time.monotonic() - start) * 1000), round(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))
' kubectl --kubeconfig "$kubeconfig" --context "$cluster" get pods -A -o wide)
  read -r kubectl_ms kubectl_mib <<< "$kubectl_figures"

  echo "== $pods pods =="
  QM_BENCH_KUBECONFIG=$kubeconfig QM_BENCH_CONTEXT=$cluster QM_BENCH_PODS=$pods \
    "$build/watch_bench" --benchmark_filter=BM_FirstSynced --benchmark_counters_tabular=true | tee "$fifo.ours" | grep -E "^BM_|Benchmark"
  QM_BENCH_KUBECONFIG=$kubeconfig QM_BENCH_CONTEXT=$cluster QM_BENCH_PODS=$pods \
    "$build/watch_bench" --benchmark_filter=BM_DownloadAndParseFloor --benchmark_counters_tabular=true | tee "$fifo.floor" | grep -E "^BM_|Benchmark"
  ours_ms=$(grep -E "^BM_FirstSynced" "$fifo.ours" | awk '{print $2}')
  floor_ms=$(grep -E "^BM_DownloadAndParseFloor" "$fifo.floor" | awk '{print $2}')
  echo "synced (mean): ${ours_ms} ms = $(node -e "console.log(($ours_ms/$floor_ms).toFixed(2))") x the floor (${floor_ms} ms)"
  echo "kubectl get pods -A -o wide: ${kubectl_ms} ms, peak ${kubectl_mib} MiB; ratio kubectl/ours: $(node -e "console.log(($kubectl_ms/$ours_ms).toFixed(2))")"

  exec 7>&-
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$fifo" "$fifo.out" "$fifo.ours" "$fifo.floor"
done
