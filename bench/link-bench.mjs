// Live tables over a remote link: pods listed through our throttling proxy (sim/bench/throttle-proxy.ts) at a set
// bandwidth and round-trip delay. For each pod count and link: our time from the stream's start to "synced"
// (watch_bench's BM_FirstSynced, the mean of its runs), the bytes that crossed the link per run and the core's CPU
// time; then the same with the simulator's compression off (what the client read before it asked for gzip); next to
// `kubectl get pods -A -o wide` through the same link (its discovery cache warmed first, as a user's would be), its
// time and bytes. Prints figures and the machine's load average; asserts nothing.
// Usage: node bench/link-bench.mjs BUILD_DIR [pod counts...]   (scripts/bench.sh link runs it)
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, load, root, run, startSim } from './processes.mjs';

const { ThrottleProxy } = await import(join(root, 'sim/dist/bench/throttle-proxy.js'));

const [buildDir, ...countArgs] = process.argv.slice(2);
const counts = countArgs.length > 0 ? countArgs.map(Number) : [10_000, 50_000];
const links = [
  { name: '100 Mbit/s, 30 ms', mbit: 100, rttMs: 30 },
  { name: '1 Gbit/s, 5 ms', mbit: 1000, rttMs: 5 },
];

const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);

for (const pods of counts) {
  const { child, info } = await startSim();
  const cluster = info.clusters[0];
  await control(info, 'POST', `/clusters/${cluster.name}/seed`, { resource: 'pods', count: pods, seed: 1 });
  const work = mkdtempSync(join(tmpdir(), 'qm-link-bench-'));
  try {
    for (const link of links) {
      const proxy = new ThrottleProxy({
        targetHost: '127.0.0.1',
        targetPort: cluster.port,
        bitsPerSecond: link.mbit * 1e6,
        rttMs: link.rttMs,
      });
      await proxy.start();
      const kubeconfig = join(work, 'kubeconfig');
      writeFileSync(
        kubeconfig,
        readFileSync(info.kubeconfig, 'utf8').replaceAll(cluster.server, `https://127.0.0.1:${proxy.port}`),
      );
      const kubectlArgs = [
        '--kubeconfig',
        kubeconfig,
        '--context',
        cluster.name,
        '--cache-dir',
        join(work, `cache-${proxy.port}`),
      ];

      await run('kubectl', [...kubectlArgs, 'api-resources']); // the discovery cache a user's kubectl has
      proxy.reset();
      const started = performance.now();
      await run('kubectl', [...kubectlArgs, 'get', 'pods', '-A', '-o', 'wide']);
      const kubectl = { ms: performance.now() - started, bytes: proxy.stats.up + proxy.stats.down };

      const ours = async () => {
        proxy.reset();
        const out = await run(
          join(buildDir, 'watch_bench'),
          ['--benchmark_filter=BM_FirstSynced', '--benchmark_format=json'],
          { QM_BENCH_KUBECONFIG: kubeconfig, QM_BENCH_CONTEXT: cluster.name, QM_BENCH_PODS: String(pods) },
        );
        const result = JSON.parse(out).benchmarks[0];
        return {
          ms: result.real_time,
          cpu: result.cpu_s,
          bytes: (proxy.stats.up + proxy.stats.down) / result.iterations,
        };
      };
      const compressed = await ours();
      await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { compression: false });
      const plain = await ours();
      await control(info, 'PATCH', `/clusters/${cluster.name}/switches`, { compression: true });
      await proxy.close();

      console.log(`== ${pods} pods, ${link.name} (load average ${load()}) ==`);
      console.log(
        `  ours, gzip:          synced ${compressed.ms.toFixed(0)} ms, ${mib(compressed.bytes)} MiB on the link, core CPU ${compressed.cpu.toFixed(2)} s`,
      );
      console.log(
        `  ours, uncompressed:  synced ${plain.ms.toFixed(0)} ms, ${mib(plain.bytes)} MiB on the link, core CPU ${plain.cpu.toFixed(2)} s`,
      );
      console.log(`  kubectl get pods -A -o wide: ${kubectl.ms.toFixed(0)} ms, ${mib(kubectl.bytes)} MiB on the link`);
      console.log(`  ours (gzip) / kubectl: ${(compressed.ms / kubectl.ms).toFixed(2)} of its time`);
    }
  } finally {
    child.stdin.end();
    await new Promise((r) => child.once('exit', r));
    rmSync(work, { recursive: true, force: true });
  }
}
