// A large table of every namespace, read as one list and as lists of one namespace each (four at once), against a
// server that takes its time for every list page as a real server converting a page of 500 pods does (about
// 130 ms). For each pod count (in 20 namespaces), the medians of 5 rounds (QM_BENCH_ROUNDS): our time from the
// stream's start to the first row and to "synced" both ways, with what the core had grown by per row once synced
// (resident, and its live heap), at its peak and at rest 2 s later (watch_bench's BM_FirstSynced); the floor of
// the per-namespace reading, four lists of one namespace at once downloaded page after page with nothing parsed but
// each page's continue token, with the server's compression on (what the program is sent: it asks for gzip) and off
// (watch_bench's BM_NamespaceListsFloor); and `kubectl get pods -A -o wide` on the same cluster (its discovery cache
// warmed first, as a user's would be). With the ratios and the machine's load average; asserts nothing.
//
// Each is measured twice: served by the simulator (pausing before each page), and served by a replay of the
// simulator's answers that pauses as long and takes no time of its own (watch_bench's QM_BENCH_REPLAY_MS): the
// simulator renders every page anew on its one thread, so that four lists at once wait on it, where a real server
// renders them side by side.
// Usage: node bench/ns-lists-bench.mjs BUILD_DIR [pod counts...]   (scripts/bench.sh ns-lists runs it)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, load, run, startSim } from './processes.mjs';

const [buildDir, ...countArgs] = process.argv.slice(2);
const counts = countArgs.length > 0 ? countArgs.map(Number) : [50_000, 100_000];
const pageLatencyMs = Number(process.env.QM_BENCH_PAGE_MS ?? 130);
const rounds = process.env.QM_BENCH_ROUNDS ?? '5';
const namespaces = Array.from({ length: 20 }, (_, i) => `team-${String(i).padStart(2, '0')}`);

const ms = (value) => `${value.toFixed(0)} ms`;
const ratio = (a, b) => (a / b).toFixed(2);

// The list requests the simulator has served since its log was cleared.
async function listRequests(info, cluster) {
  const res = await fetch(`${info.control}/clusters/${cluster.name}/log`);
  if (!res.ok) throw new Error(`control GET /clusters/${cluster.name}/log: ${res.status}`);
  return (await res.json()).entries.filter((entry) => entry.verb === 'list').length;
}

// Ours both ways and the floor with and without compression, served by the simulator or by the replay.
async function measure(info, cluster, pods, replayed) {
  await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { pageLatencyMs: replayed ? 0 : pageLatencyMs });
  const env = {
    QM_BENCH_KUBECONFIG: info.kubeconfig,
    QM_BENCH_CONTEXT: cluster.name,
    QM_BENCH_PODS: String(pods),
    QM_BENCH_ROUNDS: rounds,
    ...(replayed ? { QM_BENCH_REPLAY_MS: String(pageLatencyMs) } : {}),
  };
  const bench = async (filter, extra = {}) => {
    const args = [`--benchmark_filter=${filter}`, '--benchmark_format=json'];
    return JSON.parse(await run(join(buildDir, 'watch_bench'), args, { ...env, ...extra })).benchmarks[0];
  };
  const ours = async (lists) => {
    await control(info, 'DELETE', `/clusters/${cluster.name}/log`);
    const result = await bench('BM_FirstSynced', { QM_BENCH_NAMESPACE_LISTS: lists });
    const made = replayed ? undefined : (await listRequests(info, cluster)) / Number(rounds);
    return {
      lists: made,
      synced: result.synced_ms,
      firstRow: result.first_row_ms,
      cpu: result.cpu_s,
      rows: result.rows_received,
      held: result.held_B_per_row,
      resident: result.core_synced_B_per_row,
      peak: result.core_peak_B_per_row,
      rest: result.core_rest_B_per_row,
    };
  };
  const floor = async (compression) => {
    await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { compression });
    const result = await bench('BM_NamespaceListsFloor', { QM_BENCH_REPLAY_GZIP: compression ? '1' : '0' });
    await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { compression: true });
    return { ms: result.floor_ms, mib: result.bytes_MiB, pages: result.pages };
  };
  const loadBefore = load();
  const one = await ours('0');
  const perNamespace = await ours('');
  const floorGzip = await floor(true);
  const floorPlain = await floor(false);
  return { one, perNamespace, floorGzip, floorPlain, loads: `${loadBefore} before, ${load()} after` };
}

function print(pods, served, m) {
  const line = (name, r) =>
    console.log(
      `  ${name} synced ${ms(r.synced)}, first row ${ms(r.firstRow)} (${r.rows.toFixed(0)} rows, ` +
        (r.lists === undefined ? '' : `${r.lists.toFixed(0)} list requests, `) +
        `core CPU ${r.cpu.toFixed(2)} s; per row once synced: ${r.resident.toFixed(0)} B resident, ` +
        `${r.held.toFixed(0)} B live heap; peak ${r.peak.toFixed(0)} B; ` +
        `at rest ${r.rest.toFixed(0)} B resident)`,
    );
  console.log(
    `== ${pods} pods in ${namespaces.length} namespaces, ${served}, ${pageLatencyMs} ms per list page ` +
      `of 500, medians of ${rounds} rounds (load average ${m.loads}) ==`,
  );
  line('ours, one list:                 ', m.one);
  line('ours, lists per namespace (4):  ', m.perNamespace);
  console.log(
    `  floor, 4 lists at once, gzip:    ${ms(m.floorGzip.ms)} (${m.floorGzip.pages} pages, ` +
      `${m.floorGzip.mib.toFixed(1)} MiB inflated)`,
  );
  console.log(`  floor, 4 lists at once, plain:   ${ms(m.floorPlain.ms)}`);
  console.log(
    `  per namespace / floor: ${ratio(m.perNamespace.synced, m.floorGzip.ms)} of the gzip floor, ` +
      `${ratio(m.perNamespace.synced, m.floorPlain.ms)} of the plain floor; one list / per namespace: ` +
      `${ratio(m.one.synced, m.perNamespace.synced)}`,
  );
}

for (const pods of counts) {
  const { child, info } = await startSim();
  const cluster = info.clusters[0];
  const work = mkdtempSync(join(tmpdir(), 'qm-ns-lists-bench-'));
  try {
    const seed = { resource: 'pods', count: pods, seed: 1, namespaces };
    await control(info, 'POST', `/clusters/${cluster.name}/seed`, seed);
    const bySimulator = await measure(info, cluster, pods, false);

    const kubectlArgs = [
      '--kubeconfig',
      info.kubeconfig,
      '--context',
      cluster.name,
      '--cache-dir',
      join(work, 'cache'),
    ];
    await run('kubectl', [...kubectlArgs, 'api-resources']);
    const started = performance.now();
    await run('kubectl', [...kubectlArgs, 'get', 'pods', '-A', '-o', 'wide']);
    const kubectlMs = performance.now() - started;

    const replayed = await measure(info, cluster, pods, true);
    print(pods, 'served by the simulator', bySimulator);
    console.log(
      `  kubectl get pods -A -o wide:     ${ms(kubectlMs)} ` +
        `(${ratio(kubectlMs, bySimulator.perNamespace.synced)} x ours per namespace)`,
    );
    print(pods, 'its answers replayed', replayed);
  } finally {
    child.stdin.end();
    await new Promise((r) => child.once('exit', r));
    rmSync(work, { recursive: true, force: true });
  }
}
