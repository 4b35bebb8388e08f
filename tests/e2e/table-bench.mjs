// What a user waits for when a pod table opens: in the real window, freshly started with an empty home, the page
// discovers the cluster's kinds and calls `watch_start` for the pods of all namespaces; the figure is the time from
// the discovery call to the page's "synced", with the rows that actually reached the page per second. Next to it
// kubectl run the same way: a new process with an empty cache folder (so it discovers too), `get pods -A -o wide`.
// Prints figures; asserts nothing. Usage: node table-bench.mjs [pod counts...] (default 10000 50000), under a
// display (scripts/bench.sh window runs it under xvfb-run).
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startSimulator } from './harness.mjs';

const counts = process.argv.slice(2).map(Number);
if (counts.length === 0) counts.push(10_000, 50_000);

const openPodTable = `
  const ipc = window.__QM_IPC__;
  const started = performance.now();
  const kinds = await ipc.invoke('discover', { context: args.context });
  const discovered = performance.now();
  const kind = kinds.find((k) => k.group === '' && k.kind === 'Pod');
  if (!kind) throw new Error('no Pod kind discovered');
  let rows = 0, messages = 0, bytes = 0;
  await new Promise((resolve, reject) => {
    const channel = ipc.registerCallback((notice) => {
      if (notice.end) return;
      const message = notice.message;
      messages += 1;
      if (message.type === 'upsert') rows += message.rows.length;
      if (message.type === 'error') reject(new Error(message.message));
      if (message.type === 'synced') { ipc.unregisterCallback(channel); resolve(); }
    });
    ipc.invoke('watch_start', { context: args.context, kind, namespace: null, labelSelector: null, fieldSelector: null,
                                onEvent: 'qm-channel:' + channel }).catch(reject);
  });
  return { ms: performance.now() - started, discoveryMs: discovered - started, rows, messages };`;

function timedKubectl(kubeconfig, context) {
  const cache = mkdtempSync(join(tmpdir(), 'qm-bench-kubectl-'));
  const started = process.hrtime.bigint();
  return new Promise((resolve, reject) => {
    execFile(
      'kubectl',
      ['--kubeconfig', kubeconfig, '--context', context, '--cache-dir', cache, 'get', 'pods', '-A', '-o', 'wide'],
      { maxBuffer: 1 << 30 },
      (error, stdout) => {
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        rmSync(cache, { recursive: true, force: true });
        if (error) return reject(error);
        resolve({ ms, rows: stdout.split('\n').filter((line) => line !== '').length - 1 });
      },
    );
  });
}

const perSecond = (rows, ms) => Math.round(rows / (ms / 1000)).toLocaleString('en');

for (const pods of counts) {
  const simulator = await startSimulator(['--scenario', 'empty']);
  const context = simulator.clusters[0].name;
  try {
    await simulator.call('POST', `/clusters/${context}/seed`, { resource: 'pods', count: pods, seed: 1 });
    const app = await startApp({ simulator });
    let ours;
    try {
      const { value, error } = await app.page(openPodTable, { context });
      if (error) throw new Error(error);
      ours = value;
    } finally {
      await app.close();
    }
    const theirs = await timedKubectl(simulator.kubeconfig, context);
    console.log(`== ${pods} pods ==`);
    console.log(
      `window, discover + watch_start to "synced" (first run after start): ${ours.ms.toFixed(0)} ms ` +
        `(discovery ${ours.discoveryMs.toFixed(0)} ms), ${ours.rows} rows received in ${ours.messages} messages = ` +
        `${perSecond(ours.rows, ours.ms)} rows/s`,
    );
    console.log(
      `kubectl get pods -A -o wide, new process, empty cache: ${theirs.ms.toFixed(0)} ms, ${theirs.rows} rows = ` +
        `${perSecond(theirs.rows, theirs.ms)} rows/s`,
    );
    console.log(`ratio kubectl/window: ${(theirs.ms / ours.ms).toFixed(2)}`);
  } finally {
    await simulator.stop();
  }
}
