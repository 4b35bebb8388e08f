// Pod rows of simulated clusters made in the page itself, for measuring the resource table without the core or a
// cluster: a seeded, repeatable list and a steady churn shaped like the core's stream (one flush per cluster every
// 100 ms holding the newest row of each changed pod; 90 % changed pods, 5 % added, 5 % deleted). Nodes are named
// as the simulator names them (worker-1, worker-2, ...), so that the same filter words match in both benchmarks.
import type { Health, RowEvent, TableRow } from '../src/bridge/types';

export const podColumns = ['Ready', 'Status', 'Restarts', 'Node', 'IP'];

const apps = [
  'web',
  'api',
  'worker',
  'cache',
  'ingest',
  'billing',
  'search',
  'auth',
  'queue',
  'report',
  'mailer',
  'gateway',
  'scheduler',
  'indexer',
  'frontend',
  'metrics',
];
const namespaces = [
  'default',
  'kube-system',
  'payments',
  'checkout',
  'platform',
  'data',
  'ml',
  'monitoring',
  'logging',
  'staging',
  'team-a',
  'team-b',
];
const statuses: readonly [string, Health, number][] = [
  ['Running', 'ok', 0.86],
  ['Pending', 'warn', 0.05],
  ['ContainerCreating', 'warn', 0.02],
  ['CrashLoopBackOff', 'error', 0.03],
  ['Error', 'error', 0.01],
  ['Completed', 'neutral', 0.03],
];
const flushMs = 100;

export type Rng = () => number;

// A small fast generator with a 32-bit state: the same seed gives the same rows on every run.
export function seededRng(seed: number): Rng {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

const pick = <T>(rng: Rng, list: readonly T[]): T => list[Math.floor(rng() * list.length)];

function status(rng: Rng): [string, Health] {
  let roll = rng();
  for (const [text, health, share] of statuses) {
    if (roll < share) return [text, health];
    roll -= share;
  }
  return ['Running', 'ok'];
}

const suffix = (rng: Rng, length: number) =>
  Array.from({ length }, () => 'bcdfghjklmnpqrstvwxz2456789'[Math.floor(rng() * 27)]).join('');

// One pod's row as the core sends it; `at` is the clock of the change, so created times and restarts are recent.
export function podRow(rng: Rng, uid: string, at: number): TableRow {
  const [text, health] = status(rng);
  const containers = 1 + Math.floor(rng() * 3);
  const ready = health === 'ok' ? containers : Math.floor(rng() * containers);
  const restarts = health === 'error' ? 1 + Math.floor(rng() * 40) : rng() < 0.1 ? Math.floor(rng() * 5) : 0;
  const created = at - Math.floor(rng() * 30 * 86_400_000);
  return {
    uid,
    name: `${pick(rng, apps)}-${suffix(rng, 10)}-${suffix(rng, 5)}`,
    namespace: pick(rng, namespaces),
    created: new Date(created).toISOString(),
    cells: [
      `${ready}/${containers}`,
      text,
      String(restarts),
      `worker-${1 + Math.floor(rng() * 400)}`,
      `10.${Math.floor(rng() * 256)}.${Math.floor(rng() * 256)}.${Math.floor(rng() * 254) + 1}`,
    ],
    health,
    ...(restarts > 0 ? { lastRestart: new Date(at - Math.floor(rng() * 3_600_000)).toISOString() } : {}),
  };
}

// A changed pod: same object, new status, readiness and restarts (what churn changes in a pod's row).
function changedRow(rng: Rng, before: TableRow, at: number): TableRow {
  const [text, health] = status(rng);
  const containers = Number(before.cells[0].split('/')[1]);
  const ready = health === 'ok' ? containers : Math.floor(rng() * containers);
  const restarts = Number(before.cells[2]) + (health === 'error' ? 1 : 0);
  return {
    ...before,
    cells: [`${ready}/${containers}`, text, String(restarts), before.cells[3], before.cells[4]],
    health,
    ...(restarts > Number(before.cells[2]) ? { lastRestart: new Date(at).toISOString() } : {}),
  };
}

// One cluster's pods and the stream of its changes.
export class ClusterPods {
  private readonly rows = new Map<string, TableRow>();
  private readonly uids: string[] = [];
  private readonly rng: Rng;
  private nextUid = 0;
  private readonly pending = new Map<string, TableRow>();
  private readonly deleted = new Set<string>();
  private due = 0;

  constructor(
    readonly name: string,
    count: number,
    seed: number,
  ) {
    this.rng = seededRng(seed);
    const at = Date.now();
    for (let index = 0; index < count; index++) this.add(at);
  }

  private add(at: number): TableRow {
    const uid = `${this.name}-${(this.nextUid++).toString(16).padStart(8, '0')}`;
    const row = podRow(this.rng, uid, at);
    this.rows.set(uid, row);
    this.uids.push(uid);
    return row;
  }

  // The whole list as the core sends it on a stream's start: upserts of `batch` rows, then "synced".
  listing(batch: number): RowEvent[] {
    const all = [...this.rows.values()];
    const events: RowEvent[] = [];
    for (let at = 0; at < all.length; at += batch) events.push({ type: 'upsert', rows: all.slice(at, at + batch) });
    events.push({ type: 'synced', uids: [...this.rows.keys()] });
    return events;
  }

  // `changes` changes of the churn's mix, held until the next flush.
  change(changes: number): void {
    const at = Date.now();
    for (let done = 0; done < changes; done++) {
      const roll = this.rng();
      if (roll >= 0.95 || this.uids.length === 0) {
        const row = this.add(at);
        this.pending.set(row.uid, row);
        this.deleted.delete(row.uid);
        continue;
      }
      const slot = Math.floor(this.rng() * this.uids.length);
      const uid = this.uids[slot];
      if (roll >= 0.9) {
        this.uids[slot] = this.uids[this.uids.length - 1];
        this.uids.pop();
        this.rows.delete(uid);
        this.pending.delete(uid);
        this.deleted.add(uid);
        continue;
      }
      const row = changedRow(this.rng, this.rows.get(uid)!, at);
      this.rows.set(uid, row);
      this.pending.set(uid, row);
    }
  }

  // The messages of one flush: the newest row of each changed pod, then the deleted pods.
  flush(): RowEvent[] {
    const events: RowEvent[] = [];
    if (this.pending.size > 0) events.push({ type: 'upsert', rows: [...this.pending.values()] });
    if (this.deleted.size > 0) events.push({ type: 'delete', uids: [...this.deleted] });
    this.pending.clear();
    this.deleted.clear();
    return events;
  }

  // Churn at `perSecond` changes: one flush every 100 ms while running; the returned function stops it.
  churn(perSecond: number, deliver: (event: RowEvent) => void): () => void {
    let last = performance.now();
    const timer = setInterval(() => {
      const now = performance.now();
      this.due += (perSecond * (now - last)) / 1000;
      last = now;
      const changes = Math.floor(this.due);
      this.due -= changes;
      this.change(changes);
      for (const event of this.flush()) deliver(event);
    }, flushMs);
    return () => clearInterval(timer);
  }
}
