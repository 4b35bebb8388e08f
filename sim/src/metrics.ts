// The metrics API (metrics.k8s.io/v1beta1) as a metrics server serves it: node metrics, pod metrics of all
// namespaces or one, and one pod's metrics. Usage follows the store: every running pod has metrics for each of its
// containers, a node has the sum of its pods plus the node's own share. The values move with the cluster's clock
// (slow waves with a phase per pod) so that a client sampling every few seconds sees them change. The switch
// `metrics` decides whether the API exists ("serve"), is not installed ("absent": 404 page, as a real server
// without a metrics server), is registered but down ("unavailable": 503) or refused to every user ("forbidden").

import type { KObject, Store } from './store.js';
import type { KindDef } from './kinds.js';

export type MetricsMode = 'serve' | 'absent' | 'unavailable' | 'forbidden';
export const METRICS_MODES: MetricsMode[] = ['serve', 'absent', 'unavailable', 'forbidden'];

export const METRICS_GROUP = 'metrics.k8s.io';
export const METRICS_VERSION = 'v1beta1';

/** The two kinds of the metrics group, for discovery (only list and get: there is no watch of metrics). */
export const METRICS_KINDS: KindDef[] = [
  {
    group: METRICS_GROUP,
    version: METRICS_VERSION,
    kind: 'NodeMetrics',
    plural: 'nodes',
    singular: '',
    namespaced: false,
    verbs: ['get', 'list'],
  },
  {
    group: METRICS_GROUP,
    version: METRICS_VERSION,
    kind: 'PodMetrics',
    plural: 'pods',
    singular: '',
    namespaced: true,
    verbs: ['get', 'list'],
  },
];

/** What a metrics path asks for: node metrics (all or one), or pod metrics (all namespaces, one namespace, one pod). */
export interface MetricsTarget {
  plural: 'nodes' | 'pods';
  namespace: string;
  name: string;
}

export function metricsTarget(rest: string): MetricsTarget | undefined {
  const seg = rest.split('/');
  if (seg.some((s) => s === '')) return undefined;
  if (seg[0] === 'nodes' && seg.length <= 2) return { plural: 'nodes', namespace: '', name: seg[1] ?? '' };
  if (seg[0] === 'pods' && seg.length === 1) return { plural: 'pods', namespace: '', name: '' };
  if (seg[0] === 'namespaces' && seg[2] === 'pods' && (seg.length === 3 || seg.length === 4)) {
    return { plural: 'pods', namespace: seg[1], name: seg[3] ?? '' };
  }
  return undefined;
}

const WINDOW = '15.012s';

/** A stable number in [0, 1) from a text: the phase and size of one pod's or container's usage. */
function unit(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h / 4294967296;
}

const SUFFIXES: Record<string, number> = {
  n: 1e-9,
  u: 1e-6,
  m: 1e-3,
  '': 1,
  k: 1e3,
  M: 1e6,
  G: 1e9,
  T: 1e12,
  P: 1e15,
  E: 1e18,
  Ki: 2 ** 10,
  Mi: 2 ** 20,
  Gi: 2 ** 30,
  Ti: 2 ** 40,
  Pi: 2 ** 50,
  Ei: 2 ** 60,
};

/** A resource quantity ("250m", "2", "128Mi", "1e3") in its base unit (cores, bytes); undefined when it is not one. */
export function quantityValue(text: unknown): number | undefined {
  if (typeof text !== 'string') return undefined;
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+))(?:[eE]([+-]?\d+)|(Ki|Mi|Gi|Ti|Pi|Ei|n|u|m|k|M|G|T|P|E))?$/.exec(text);
  if (!m) return undefined;
  return Number(m[1]) * (m[2] !== undefined ? 10 ** Number(m[2]) : SUFFIXES[m[3] ?? '']);
}

/** A container of a pod's spec, with what its usage is drawn around: its limit, else its request (cores, bytes). */
interface MeteredContainer {
  name: string;
  cpuScale?: number;
  memScale?: number;
}

function scaleOf(resources: KObject | undefined, resource: 'cpu' | 'memory'): number | undefined {
  for (const amount of [resources?.limits?.[resource], resources?.requests?.[resource]]) {
    const value = quantityValue(amount);
    if (value !== undefined && value > 0) return value;
  }
  return undefined;
}

/**
 * The usage of one container at `ms`: CPU in nanocores and memory in bytes, each a base value on a slow wave. A
 * container with a limit (or else a request) stays at about 20 to 80 % of it, as a healthy pod does; without either,
 * the base is drawn from the pod alone.
 */
function containerUsage(uid: string, container: MeteredContainer, ms: number): { cpu: number; memory: number } {
  const seed = unit(`${uid}/${container.name}`);
  const memSeed = unit(`${container.name}/${uid}`);
  const cpuBase =
    container.cpuScale !== undefined
      ? container.cpuScale * 1e9 * (0.3 + 0.25 * seed) // 30 % to 55 %, ±40 %
      : 2_000_000 + seed * 400_000_000; // 2m to 400m
  const memBase =
    container.memScale !== undefined
      ? container.memScale * (0.3 + 0.4 * memSeed) // 30 % to 70 %, ±10 %
      : 8 * 1048576 + memSeed * 512 * 1048576; // 8Mi to 520Mi
  const cpu = cpuBase * (1 + 0.4 * Math.sin((2 * Math.PI * ms) / 300_000 + seed * 2 * Math.PI));
  const memory = memBase * (1 + 0.1 * Math.sin((2 * Math.PI * ms) / 1_800_000 + seed * 2 * Math.PI));
  return { cpu: Math.max(0, Math.round(cpu)), memory: Math.max(0, Math.round(memory)) };
}

const cpuText = (nanocores: number) => `${nanocores}n`;
const memoryText = (bytes: number) => `${Math.round(bytes / 1024)}Ki`;

/** A pod has metrics while its containers run: phase Running, not being deleted. */
function measured(pod: KObject): boolean {
  return pod.status?.phase === 'Running' && !pod.metadata?.deletionTimestamp;
}

function containersOf(pod: KObject): MeteredContainer[] {
  const list = pod.spec?.containers;
  if (!Array.isArray(list)) return [];
  return list.map((c: KObject) => ({
    name: String(c?.name ?? ''),
    cpuScale: scaleOf(c?.resources, 'cpu'),
    memScale: scaleOf(c?.resources, 'memory'),
  }));
}

function stamp(now: Date): string {
  return new Date(Math.floor(now.getTime() / 1000) * 1000).toISOString().replace('.000Z', 'Z');
}

function podMetrics(pod: KObject, now: Date): object {
  const ms = now.getTime();
  const uid = String(pod.metadata.uid ?? `${pod.metadata.namespace}/${pod.metadata.name}`);
  const metadata: Record<string, unknown> = {
    name: pod.metadata.name,
    namespace: pod.metadata.namespace,
    creationTimestamp: stamp(now),
  };
  if (pod.metadata.labels) metadata.labels = pod.metadata.labels;
  return {
    metadata,
    timestamp: stamp(new Date(ms - 7_000)),
    window: WINDOW,
    containers: containersOf(pod).map((container) => {
      const u = containerUsage(uid, container, ms);
      return { name: container.name, usage: { cpu: cpuText(u.cpu), memory: memoryText(u.memory) } };
    }),
  };
}

export class MetricsServer {
  constructor(
    private readonly store: Store,
    private readonly podKind: KindDef,
    private readonly nodeKind: KindDef,
    private readonly now: () => Date,
  ) {}

  private pods(): KObject[] {
    return this.store
      .resource(this.podKind)
      .sorted()
      .map((e) => e.obj)
      .filter(measured);
  }

  /** A PodMetricsList of every running pod, or of one namespace's. */
  podList(namespace: string): string {
    const now = this.now();
    const items = this.pods()
      .filter((p) => namespace === '' || p.metadata.namespace === namespace)
      .map((p) => JSON.stringify(podMetrics(p, now)));
    return `{"kind":"PodMetricsList","apiVersion":"metrics.k8s.io/v1beta1","metadata":{},"items":[${items.join(',')}]}\n`;
  }

  /** One pod's PodMetrics; undefined when it does not exist or does not run. */
  pod(namespace: string, name: string): string | undefined {
    const entry = this.store.get(this.podKind, namespace, name);
    if (!entry || !measured(entry.obj)) return undefined;
    return (
      JSON.stringify({
        kind: 'PodMetrics',
        apiVersion: 'metrics.k8s.io/v1beta1',
        ...podMetrics(entry.obj, this.now()),
      }) + '\n'
    );
  }

  private nodeItems(only: string): object[] {
    const now = this.now();
    const ms = now.getTime();
    const sums = new Map<string, { cpu: number; memory: number }>();
    for (const pod of this.pods()) {
      const node = pod.spec?.nodeName;
      if (typeof node !== 'string') continue;
      const uid = String(pod.metadata.uid ?? `${pod.metadata.namespace}/${pod.metadata.name}`);
      const sum = sums.get(node) ?? { cpu: 0, memory: 0 };
      for (const c of containersOf(pod)) {
        const u = containerUsage(uid, c, ms);
        sum.cpu += u.cpu;
        sum.memory += u.memory;
      }
      sums.set(node, sum);
    }
    return this.store
      .resource(this.nodeKind)
      .sorted()
      .filter((e) => only === '' || e.name === only)
      .map((e) => {
        // The node's own processes (kubelet, runtime) on top of its pods.
        const own = containerUsage(String(e.obj.metadata.uid ?? e.name), { name: 'node' }, ms);
        const pods = sums.get(e.name) ?? { cpu: 0, memory: 0 };
        const metadata: Record<string, unknown> = { name: e.name, creationTimestamp: stamp(now) };
        if (e.obj.metadata.labels) metadata.labels = e.obj.metadata.labels;
        return {
          metadata,
          timestamp: stamp(new Date(ms - 9_000)),
          window: '20.05s',
          usage: { cpu: cpuText(own.cpu * 4 + pods.cpu), memory: memoryText(own.memory * 2 + pods.memory) },
        };
      });
  }

  nodeList(): string {
    const items = this.nodeItems('').map((i) => JSON.stringify(i));
    return `{"kind":"NodeMetricsList","apiVersion":"metrics.k8s.io/v1beta1","metadata":{},"items":[${items.join(',')}]}\n`;
  }

  node(name: string): string | undefined {
    const [item] = this.nodeItems(name);
    return item
      ? JSON.stringify({ kind: 'NodeMetrics', apiVersion: 'metrics.k8s.io/v1beta1', ...item }) + '\n'
      : undefined;
  }
}
