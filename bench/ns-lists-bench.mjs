// A large table of every namespace, read as one list and as lists of one namespace each (four at once), against a
// simulator that takes its time for every list page as a real server converting a page of 500 pods does (about
// 130 ms). For each pod count (in 20 namespaces): our time from the stream's start to "synced" both ways
// (watch_bench's BM_FirstSynced, the mean of its runs), and `kubectl get pods -A -o wide` on the same cluster (its
// discovery cache warmed first, as a user's would be), with the ratios and the machine's load average. Asserts
// nothing. Usage: node bench/ns-lists-bench.mjs BUILD_DIR [pod counts...]   (scripts/bench.sh ns-lists runs it)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, load, root, run, startSim } from './processes.mjs';

const [buildDir, ...countArgs] = process.argv.slice(2);
const counts = countArgs.length > 0 ? countArgs.map(Number) : [50_000, 100_000];
const pageLatencyMs = Number(process.env.QM_BENCH_PAGE_MS ?? 130);
const namespaces = Array.from({ length: 20 }, (_, i) => `team-${String(i).padStart(2, '0')}`);

for (const pods of counts) {
  const { child, info } = await startSim();
  const cluster = info.clusters[0];
  const work = mkdtempSync(join(tmpdir(), 'qm-ns-lists-bench-'));
  try {
    await control(info, 'POST', `/clusters/${cluster.name}/seed`, { resource: 'pods', count: pods, seed: 1, namespaces });
    await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { pageLatencyMs });
    const env = { QM_BENCH_KUBECONFIG: info.kubeconfig, QM_BENCH_CONTEXT: cluster.name, QM_BENCH_PODS: String(pods) };
    const ours = async (lists) => {
      const out = await run(join(buildDir, 'watch_bench'), ['--benchmark_filter=BM_FirstSynced', '--benchmark_format=json'],
        { ...env, QM_BENCH_NAMESPACE_LISTS: lists });
      const result = JSON.parse(out).benchmarks[0];
      return { ms: result.real_time, cpu: result.cpu_s, rows: result.rows_received };
    };
    const loadBefore = load();
    const one = await ours('0');
    const perNamespace = await ours('');

    const kubectlArgs = ['--kubeconfig', info.kubeconfig, '--context', cluster.name, '--cache-dir', join(work, 'cache')];
    await run('kubectl', [...kubectlArgs, 'api-resources']);
    const started = performance.now();
    await run('kubectl', [...kubectlArgs, 'get', 'pods', '-A', '-o', 'wide']);
    const kubectlMs = performance.now() - started;

    console.log(`== ${pods} pods in ${namespaces.length} namespaces, ${pageLatencyMs} ms per list page of 500 (load average ${loadBefore} before, ${load()} after) ==`);
    console.log(`  ours, one list:                   synced ${one.ms.toFixed(0)} ms (${one.rows.toFixed(0)} rows, core CPU ${one.cpu.toFixed(2)} s)`);
    console.log(`  ours, lists per namespace (4):    synced ${perNamespace.ms.toFixed(0)} ms (${perNamespace.rows.toFixed(0)} rows, core CPU ${perNamespace.cpu.toFixed(2)} s)`);
    console.log(`  kubectl get pods -A -o wide:      ${kubectlMs.toFixed(0)} ms`);
    console.log(`  one list / per namespace: ${(one.ms / perNamespace.ms).toFixed(2)} x faster; kubectl / per namespace: ${(kubectlMs / perNamespace.ms).toFixed(2)} x`);
  } finally {
    child.stdin.end();
    await new Promise((r) => child.once('exit', r));
    rmSync(work, { recursive: true, force: true });
  }
}
