// Figures of the simulator's speed: serving 100k pods as a Table list (and as plain JSON) over HTTPS, next to the
// time a client needs just to parse that body, and watch events per second through open watches.
// Run: npm run bench [-- --pods N --updates M]

import { mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { Cluster } from '../src/cluster.js';
import { negotiateResource } from '../src/negotiate.js';
import type { KObject } from '../src/store.js';

const arg = (name: string, fallback: number) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const PODS = arg('pods', 100_000);
const UPDATES = arg('updates', 20_000);
const TABLE = 'application/json;as=Table;v=v1;g=meta.k8s.io, application/json';

/**
 * Fetches in a worker thread, so that the client's TLS and buffering do not share the server's event loop. The worker
 * times the transfer and, when asked, how long JSON.parse of the body takes.
 */
function fetchBody(
  c: Cluster,
  path: string,
  accept: string,
  parse = false,
): Promise<{ ms: number; firstByteMs: number; bytes: number; parseMs: number; rows: number }> {
  const worker = new Worker(new URL(import.meta.url), {
    workerData: { port: c.port, path, accept, token: c.creds.adminToken, ca: c.ca.cert, parse },
  });
  return new Promise((resolve, reject) => {
    worker.once('message', (m) => {
      void worker.terminate();
      resolve(m);
    });
    worker.once('error', reject);
  });
}

function clientWorker(): void {
  const { port, path, accept, token, ca, parse } = workerData as {
    port: number;
    path: string;
    accept: string;
    token: string;
    ca: string;
    parse: boolean;
  };
  const started = process.hrtime.bigint();
  const ms = () => Number(process.hrtime.bigint() - started) / 1e6;
  const req = request(
    { host: '127.0.0.1', port, path, headers: { Accept: accept, Authorization: `Bearer ${token}` }, ca },
    (res) => {
      const chunks: Buffer[] = [];
      let bytes = 0;
      let firstByteMs = -1;
      res.on('data', (d: Buffer) => {
        if (firstByteMs < 0) firstByteMs = ms();
        bytes += d.length;
        if (parse) chunks.push(d);
      });
      res.on('end', () => {
        const total = ms();
        let parseMs = 0;
        let rows = 0;
        if (parse) {
          const text = Buffer.concat(chunks).toString('utf8');
          const t = performance.now();
          const doc = JSON.parse(text);
          parseMs = performance.now() - t;
          rows = (doc.rows ?? doc.items).length;
        }
        parentPort!.postMessage({ ms: total, firstByteMs, bytes, parseMs, rows });
      });
    },
  );
  req.end();
}

/** Time to produce the list body in the server, without HTTP (best of three). */
function buildOnly(c: Cluster, query: string, accept: string): number {
  const repr = negotiateResource(accept, true).repr!;
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const answer = c.lister.list({
      kind: c.kindByResource('', 'pods')!,
      namespace: '',
      query: new URLSearchParams(query.slice(1)),
      repr,
    });
    let bytes = 0;
    if ('body' in answer) for (const piece of answer.body) bytes += piece.length;
    best = Math.min(best, performance.now() - t);
  }
  return best;
}

function openWatch(c: Cluster, path: string, accept: string, onEvent: () => void): () => void {
  const req = request(
    {
      host: '127.0.0.1',
      port: c.port,
      path,
      headers: { Accept: accept, Authorization: `Bearer ${c.creds.adminToken}` },
      ca: c.ca.cert,
    },
    (res) => {
      res.on('data', (d: Buffer) => {
        for (let i = d.indexOf(10); i >= 0; i = d.indexOf(10, i + 1)) onEvent();
      });
    },
  );
  req.on('error', () => {});
  req.end();
  return () => req.destroy();
}

/** A pod of the size and shape a controller-made pod has on a real server (about 3 KiB of JSON with managedFields). */
function benchPod(i: number, namespace: string): KObject {
  const hash = ((i * 2654435761) >>> 0).toString(36).padStart(7, '0').slice(0, 7);
  const name = `app-${i % 97}-7d9f8c${hash.slice(0, 4)}-${hash}`;
  const created = new Date(Date.now() - (i % 86_400) * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');
  const node = `worker-${i % 200}`;
  const ip = `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`;
  const running = i % 10 !== 0;
  return {
    metadata: {
      name,
      generateName: name.slice(0, -7),
      namespace,
      creationTimestamp: created,
      labels: {
        app: `app-${i % 97}`,
        'pod-template-hash': `7d9f8c${hash.slice(0, 4)}`,
        tier: i % 2 ? 'backend' : 'frontend',
      },
      annotations: { 'kubectl.kubernetes.io/restartedAt': created },
      ownerReferences: [
        {
          apiVersion: 'apps/v1',
          kind: 'ReplicaSet',
          name: `app-${i % 97}-7d9f8c`,
          uid: `0000-${i % 97}`,
          controller: true,
          blockOwnerDeletion: true,
        },
      ],
      managedFields: [
        {
          manager: 'kube-controller-manager',
          operation: 'Update',
          apiVersion: 'v1',
          time: created,
          fieldsType: 'FieldsV1',
          fieldsV1: {
            'f:metadata': {
              'f:generateName': {},
              'f:labels': { '.': {}, 'f:app': {}, 'f:pod-template-hash': {}, 'f:tier': {} },
              'f:ownerReferences': { '.': {}, [`k:{"uid":"0000-${i % 97}"}`]: {} },
            },
            'f:spec': {
              'f:containers': {
                'k:{"name":"app"}': {
                  '.': {},
                  'f:image': {},
                  'f:imagePullPolicy': {},
                  'f:name': {},
                  'f:ports': {
                    '.': {},
                    'k:{"containerPort":8080,"protocol":"TCP"}': { '.': {}, 'f:containerPort': {}, 'f:protocol': {} },
                  },
                  'f:resources': {
                    '.': {},
                    'f:limits': { '.': {}, 'f:memory': {} },
                    'f:requests': { '.': {}, 'f:cpu': {}, 'f:memory': {} },
                  },
                },
              },
              'f:dnsPolicy': {},
              'f:restartPolicy': {},
              'f:schedulerName': {},
              'f:terminationGracePeriodSeconds': {},
            },
          },
        },
        {
          manager: 'kubelet',
          operation: 'Update',
          apiVersion: 'v1',
          time: created,
          fieldsType: 'FieldsV1',
          subresource: 'status',
          fieldsV1: {
            'f:status': {
              'f:conditions': {
                'k:{"type":"Ready"}': {
                  '.': {},
                  'f:lastProbeTime': {},
                  'f:lastTransitionTime': {},
                  'f:status': {},
                  'f:type': {},
                },
              },
              'f:containerStatuses': {},
              'f:hostIP': {},
              'f:phase': {},
              'f:podIP': {},
              'f:podIPs': { '.': {}, [`k:{"ip":"${ip}"}`]: { '.': {}, 'f:ip': {} } },
              'f:startTime': {},
            },
          },
        },
      ],
    },
    spec: {
      containers: [
        {
          name: 'app',
          image: `registry.example.com/team/app-${i % 97}:1.${i % 13}.0`,
          ports: [{ containerPort: 8080, protocol: 'TCP' }],
          resources: { limits: { memory: '256Mi' }, requests: { cpu: '100m', memory: '128Mi' } },
          terminationMessagePath: '/dev/termination-log',
          terminationMessagePolicy: 'File',
          imagePullPolicy: 'IfNotPresent',
        },
      ],
      restartPolicy: 'Always',
      terminationGracePeriodSeconds: 30,
      dnsPolicy: 'ClusterFirst',
      serviceAccountName: 'default',
      nodeName: node,
      securityContext: {},
      schedulerName: 'default-scheduler',
      priority: 0,
      enableServiceLinks: true,
      preemptionPolicy: 'PreemptLowerPriority',
      tolerations: [
        { key: 'node.kubernetes.io/not-ready', operator: 'Exists', effect: 'NoExecute', tolerationSeconds: 300 },
      ],
    },
    status: {
      phase: running ? 'Running' : 'Pending',
      hostIP: `192.168.${(i >> 8) & 255}.${i % 200}`,
      podIP: running ? ip : undefined,
      startTime: created,
      conditions: [
        { type: 'Initialized', status: 'True', lastProbeTime: null, lastTransitionTime: created },
        { type: 'Ready', status: running ? 'True' : 'False', lastProbeTime: null, lastTransitionTime: created },
        {
          type: 'ContainersReady',
          status: running ? 'True' : 'False',
          lastProbeTime: null,
          lastTransitionTime: created,
        },
        { type: 'PodScheduled', status: 'True', lastProbeTime: null, lastTransitionTime: created },
      ],
      containerStatuses: [
        {
          name: 'app',
          ready: running,
          restartCount: i % 7 === 0 ? 3 : 0,
          started: running,
          image: `registry.example.com/team/app-${i % 97}:1.${i % 13}.0`,
          imageID: '',
          containerID: running ? `containerd://${hash}${hash}` : undefined,
          state: running ? { running: { startedAt: created } } : { waiting: { reason: 'ContainerCreating' } },
          lastState:
            i % 7 === 0
              ? { terminated: { exitCode: 137, reason: 'OOMKilled', startedAt: created, finishedAt: created } }
              : {},
        },
      ],
      qosClass: 'Burstable',
    },
  };
}

async function main(): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), 'sim-bench-'));
  const c = await Cluster.start({ name: 'bench', dir });
  const podKind = c.kindByResource('', 'pods')!;
  const namespaces = Array.from({ length: 50 }, (_, i) => `ns-${i}`);

  let t = performance.now();
  const pods = Array.from({ length: PODS }, (_, i) => benchPod(i, namespaces[i % namespaces.length]));
  const genMs = performance.now() - t;
  t = performance.now();
  for (const p of pods) c.store.put(podKind, p);
  const storeMs = performance.now() - t;
  const rss = process.memoryUsage().rss / 2 ** 20;
  console.log(
    `pods: ${PODS}, generated in ${genMs.toFixed(0)} ms, stored (serialised) in ${storeMs.toFixed(0)} ms, RSS ${rss.toFixed(0)} MiB`,
  );

  for (const [label, accept, query] of [
    ['Table list, includeObject=Metadata', TABLE, '?includeObject=Metadata'],
    ['Table list, includeObject=None', TABLE, '?includeObject=None'],
    ['plain JSON list', 'application/json', ''],
  ] as const) {
    await fetchBody(c, `/api/v1/pods?limit=1`, accept); // warm-up
    const built = buildOnly(c, query, accept);
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await fetchBody(c, `/api/v1/pods${query}`, accept));
    const best = runs.reduce((a, b) => (a.ms < b.ms ? a : b));
    const parsed = await fetchBody(c, `/api/v1/pods${query}`, accept, true);
    const mib = best.bytes / 2 ** 20;
    console.log(
      `${label}: ${parsed.rows} rows, ${mib.toFixed(1)} MiB, served in ${best.ms.toFixed(0)} ms (first byte ${best.firstByteMs.toFixed(0)} ms, ` +
        `${(mib / (best.ms / 1000)).toFixed(0)} MiB/s; building the body without sending it: ${built.toFixed(0)} ms); ` +
        `the client's JSON.parse of the body alone: ${parsed.parseMs.toFixed(0)} ms`,
    );
  }

  // Watch throughput: one Table watch and one JSON watch of all pods, UPDATES changes made as fast as the store takes them.
  let received = 0;
  const rv = c.store.rv;
  const stops = [
    openWatch(c, `/api/v1/pods?watch=true&resourceVersion=${rv}&includeObject=Metadata`, TABLE, () => received++),
    openWatch(c, `/api/v1/pods?watch=true&resourceVersion=${rv}`, 'application/json', () => received++),
  ];
  await new Promise((r) => setTimeout(r, 300));
  const expected = UPDATES * stops.length;
  t = performance.now();
  const entries = c.store.resource(podKind).sorted();
  for (let i = 0; i < UPDATES; i++) {
    const e = entries[i % entries.length];
    c.store.put(podKind, {
      ...e.obj,
      metadata: { ...e.obj.metadata, labels: { ...e.obj.metadata.labels, bench: String(i) } },
    });
    if (i % 500 === 499) await new Promise((r) => setImmediate(r));
  }
  while (received < expected && performance.now() - t < 120_000) await new Promise((r) => setTimeout(r, 5));
  const watchMs = performance.now() - t;
  console.log(
    `watch: ${received} of ${expected} events through ${stops.length} watches in ${watchMs.toFixed(0)} ms = ${((received / watchMs) * 1000).toFixed(0)} events/s`,
  );
  for (const stop of stops) stop();
  await c.close();
  rmSync(dir, { recursive: true, force: true });
}

if (isMainThread) void main();
else clientWorker();
