// Churn: a steady rate of changes to chosen resources (mostly updates, some deletions and creations).

import type { KindDef } from './kinds.js';
import { churnStep, makeRng, seedObjects, type Rng } from './seed/index.js';
import type { KObject, Store } from './store.js';

const TICK_MS = 10;

/** One change the churn made, for measuring how long it takes to reach a client. */
export interface ChurnWrite {
  uid: string;
  type: 'ADDED' | 'MODIFIED' | 'DELETED';
  /** Wall-clock time of the write, ms since the epoch. */
  at: number;
  /**
   * An update only: whether the object's Table row (its cells and conditions, rendered at one instant before and
   * after the write) changed. A client's table shows nothing new for an update that leaves it as it was.
   */
  rowChanged?: boolean;
}

/** The Table rows of objects of a kind as JSON texts, all rendered at one instant. */
export type TableRowTexts = (kind: KindDef, objects: KObject[]) => string[];

export class Churn {
  private timer?: NodeJS.Timeout;
  private due = 0;
  private lastTick = 0;
  private counter = 0;
  private rate = 0;
  private kinds: KindDef[] = [];
  private random: Rng = makeRng(1);
  changes = 0;
  /** The writes of the latest churn, when it was started with `log`. */
  writes?: ChurnWrite[];

  constructor(
    private readonly store: Store,
    private readonly namespaces: () => string[],
    private readonly tableRows?: TableRowTexts,
  ) {}

  /**
   * `rate` changes per second spread over `kinds`; 0 stops. `log` keeps every write in `writes`, until the next
   * churn starts (a stop keeps them, to be read afterwards).
   */
  start(rate: number, kinds: KindDef[], seed: number, log = false): void {
    this.stop();
    if (rate <= 0 || kinds.length === 0) return;
    this.writes = log ? [] : undefined;
    this.rate = rate;
    this.kinds = kinds;
    this.random = makeRng(seed);
    this.lastTick = performance.now();
    this.timer = setInterval(() => this.tick(), TICK_MS);
    this.timer.unref();
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = undefined;
    this.due = 0;
  }

  get running(): { rate: number; resources: string[] } {
    return {
      rate: this.timer ? this.rate : 0,
      resources: this.kinds.map((k) => (k.group ? `${k.plural}.${k.group}` : k.plural)),
    };
  }

  // Counts the time that really passed, so that late timer ticks (a busy simulator) do not lower the rate; a
  // backlog of more than a second is dropped rather than sent at once.
  private tick(): void {
    const now = performance.now();
    this.due = Math.min(this.due + (this.rate * (now - this.lastTick)) / 1000, Math.max(this.rate, 1));
    this.lastTick = now;
    while (this.due >= 1) {
      this.due -= 1;
      this.change();
    }
  }

  /** One change: 90 % a realistic update of an existing object, 5 % a deletion, 5 % a new object. */
  change(): void {
    const kind = this.kinds[Math.floor(this.random() * this.kinds.length)];
    const objects = this.store.resource(kind);
    const roll = this.random();
    const at = Date.now();
    this.counter++;
    this.changes++;
    if (objects.items.size === 0 || roll >= 0.95) {
      const [obj] = seedObjects(kind, 1, {
        seed: 1_000_000 + this.counter,
        namespaces: kind.namespaced ? this.namespaces() : [],
        now: this.store.now(),
      });
      if (obj) this.logged('ADDED', at, this.store.put(kind, obj).obj);
      return;
    }
    const victim = objects.at(Math.floor(this.random() * objects.items.size))!;
    const before = victim.obj;
    if (roll >= 0.9) {
      const { entry, gone } = this.store.delete(kind, victim.namespace, victim.name, { gracePeriodSeconds: 0 });
      // A deletion that finalizers hold marks the object (an update), or leaves one already marked as it was (no write).
      if (gone) this.logged('DELETED', at, entry.obj);
      else if (entry !== victim)
        this.logged('MODIFIED', at, entry.obj, this.rowChangedIfLogged(kind, before, entry.obj));
      return;
    }
    const obj = churnStep(before, this.random, this.store.now());
    delete obj.metadata.resourceVersion;
    const after = this.store.put(kind, obj).obj;
    this.logged('MODIFIED', at, after, this.rowChangedIfLogged(kind, before, after));
  }

  /** Whether the write changed the object's Table row; undefined when writes are not logged. */
  private rowChangedIfLogged(kind: KindDef, before: KObject, after: KObject): boolean | undefined {
    if (!this.writes || !this.tableRows) return undefined;
    const [was, is] = this.tableRows(kind, [before, after]);
    return was !== is;
  }

  private logged(type: ChurnWrite['type'], at: number, obj: KObject, rowChanged?: boolean): void {
    this.writes?.push({
      uid: String(obj.metadata?.uid ?? ''),
      type,
      at,
      ...(rowChanged === undefined ? {} : { rowChanged }),
    });
  }
}
