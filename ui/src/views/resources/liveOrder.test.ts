import { describe, expect, it } from 'vitest';
import type { Health } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';
import { LiveMap } from '../../hooks/liveMap';
import { LiveOrder } from './liveOrder';
import { healthCounts } from './tableLayout';
import { visibleRows } from '../../testing/visibleRowsOracle';
import {
  columnIndex,
  noUsage,
  type SortState,
  type UsageFigures,
  type UsageLookup,
  type VisibleInputs,
} from './visibleRows';

function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const columns = ['Status', 'Restarts', 'Node'];
const colIndex = columnIndex(columns);
const pick = <T>(random: () => number, list: readonly T[]): T => list[Math.floor(random() * list.length)];

// Few distinct values, so that sort values and names tie often and the order of ties is put to the test.
const names = ['web-1', 'web-2', 'Web-1', 'web-10', 'db-0', 'db-00', 'café', 'api'];
const statuses = ['Running', 'Pending', 'running', 'CrashLoopBackOff', ''];
const created = [null, '2026-01-01T00:00:00Z', '2026-02-01T00:00:00Z', 'not a time'];
const healths: Health[] = ['ok', 'warn', 'error', 'neutral'];

function liveRow(random: () => number, key: string): LiveRow {
  return {
    key,
    uid: key,
    context: 'c',
    name: pick(random, names),
    namespace: pick(random, ['default', 'team-a']),
    created: pick(random, created),
    health: pick(random, healths),
    cells: [pick(random, statuses), pick(random, ['0', '2', '10']), pick(random, ['worker-1', 'worker-2'])],
  };
}

// Usage figures as a new sample brings them: few distinct values, some rows without figures.
function usageSample(random: () => number): UsageLookup {
  const figures = new Map<string, UsageFigures>();
  const of = (row: LiveRow) => {
    if (!figures.has(row.key))
      figures.set(row.key, { cpu: pick(random, [null, 1, 2, 5]), mem: pick(random, [null, 7, 9]) });
    return random() < 0.2 ? undefined : figures.get(row.key);
  };
  const seen = new Map<string, UsageFigures | undefined>();
  return {
    podUsage: (row) => {
      if (!seen.has(row.key)) seen.set(row.key, of(row));
      return seen.get(row.key);
    },
    nodeEntry: () => undefined,
  };
}

const sorts: SortState[] = ['Name', 'Status', 'Restarts', 'Age', 'Node', 'CPU', 'Missing'].flatMap((column) =>
  [1, -1].map((direction) => ({ column, direction: direction as 1 | -1 })),
);
// Some filters narrow others (typing on), so that a filter may select from the rows shown before.
const filters = [
  '',
  'w',
  'web',
  'web-1',
  'worker',
  'worker-2 running',
  'running worker-2',
  'status:bad',
  'is:ok',
  'wb',
  'zzz',
  'zzzz',
  'team-a',
  'café',
];

// A live map changed as the streams change it: rows replaced in place, added at the end, removed, removed and added
// again, a cluster's rows pruned; now and then the view changes too, sometimes in a frame without changes, and now
// and then the table misses a publish. After every update the kept order must equal a fresh filter and stable sort
// of all rows, the kept health counts a fresh count, and the place of every key the place in the fresh order.
function churn(seed: number, frames: number, changesPerFrame: number, initial = 40) {
  const random = generator(seed);
  const live = new LiveMap();
  let nextKey = 0;
  const add = () => live.put(liveRow(random, `k${nextKey++}`));
  for (let i = 0; i < initial; i++) add();
  const order = new LiveOrder();
  let inputs: VisibleInputs = { filter: '', health: null, sort: sorts[0], colIndex, usage: noUsage };
  const mismatches: string[] = [];
  const check = (frame: number, kept: LiveRow[]) => {
    const rows = live.rows();
    const fresh = visibleRows(rows, inputs);
    const shown = order.partial ? kept.slice(0, 128) : kept;
    const expected = order.partial ? fresh.slice(0, 128) : fresh;
    if ((!order.partial && kept.length !== fresh.length) || shown.some((row, i) => row !== expected[i])) {
      mismatches.push(
        `frame ${frame} with ${JSON.stringify({ ...inputs, colIndex: undefined })}: ` +
          `${shown.map((row) => row.key)} instead of ${expected.map((row) => row.key)}`,
      );
    }
    const counted = healthCounts(rows);
    if (JSON.stringify(order.counts) !== JSON.stringify(counted) || order.total !== rows.length) {
      mismatches.push(
        `frame ${frame}: counts ${JSON.stringify(order.counts)} of ${order.total} instead of ` +
          `${JSON.stringify(counted)} of ${rows.length}`,
      );
    }
    for (const key of ['k0', 'k3', `k${nextKey - 1}`, 'none']) {
      const index = order.indexOfKey(key);
      if (!order.partial && index !== fresh.findIndex((row) => row.key === key)) {
        mismatches.push(`frame ${frame}: ${key} at ${index}`);
      }
    }
  };
  for (let frame = 0; frame < frames && mismatches.length === 0; frame++) {
    const still = random() < 0.2;
    // A table that renders less often than the rows are published takes the changes of several publishes at once.
    const publishes = random() < 0.1 ? 2 : 1;
    for (let change = 0; change < (still ? 0 : changesPerFrame); change++) {
      if (publishes > 1 && change === changesPerFrame >> 1) live.publish();
      const roll = random();
      const keys = live.rows().map((row) => row.key);
      if (roll < 0.6 && keys.length > 0) {
        const key = pick(random, keys);
        live.put(liveRow(random, key));
      } else if (roll < 0.75 && keys.length > 0) {
        live.remove(pick(random, keys));
      } else if (roll < 0.85 && keys.length > 0) {
        // A removed key that comes back goes to the end, even after a change in the same frame.
        const key = pick(random, keys);
        if (random() < 0.5) live.put(liveRow(random, key));
        live.remove(key);
        live.put(liveRow(random, key));
      } else if (roll < 0.86) {
        // A cluster's full list that names some of its rows only.
        live.removeWhere((row) => random() < 0.3 && row.context === 'c');
      } else {
        add();
      }
    }
    const roll = random();
    if (roll < 0.1) {
      inputs = {
        ...inputs,
        filter: pick(random, filters),
        health: random() < 0.3 ? pick(random, healths) : null,
        sort: pick(random, sorts),
      };
    } else if (roll < 0.25) {
      inputs = { ...inputs, filter: pick(random, filters) };
    } else if (roll < 0.3) {
      inputs = { ...inputs, usage: usageSample(random) };
    } else if (roll < 0.35) {
      // The same column again: the direction turns.
      inputs = { ...inputs, sort: { ...inputs.sort, direction: inputs.sort.direction === 1 ? -1 : 1 } };
    } else if (roll < 0.37) {
      // Another kind's columns: the same titles at other places.
      inputs = { ...inputs, colIndex: columnIndex(random() < 0.5 ? columns : [...columns].reverse()) };
    }
    // What the table makes ahead between frames.
    if (random() < 0.3) order.makeAhead(random() < 0.5 ? Infinity : -Infinity);
    live.publish();
    // One that missed more publishes than the feed keeps starts again from the rows.
    if (random() < 0.02) for (let i = 0; i < 70; i++) live.publish();
    check(frame, order.update(live, inputs));
    // The table orders the rest once the first screenful was painted.
    if (order.partial && random() < 0.5) {
      order.orderRest();
      check(frame, order.update(live, inputs));
    }
  }
  return mismatches;
}

describe('the kept order of live rows', () => {
  it.each([
    [1, 400, 1, 40],
    [2, 400, 3, 40],
    [3, 200, 12, 40],
    [4, 100, 60, 40],
    [5, 30, 20, 900],
  ])(
    'seed %i: %i frames of %i changes each from %i rows equal a fresh filter, sort and count',
    (seed, frames, changes, initial) => {
      expect(churn(seed, frames, changes, initial)).toEqual([]);
    },
  );

  it('hands out one list: the same rows while nothing changed, changed in place when a row was', () => {
    const random = generator(9);
    const live = new LiveMap();
    for (let i = 0; i < 10; i++) live.put(liveRow(random, `k${i}`));
    live.publish();
    const order = new LiveOrder();
    const inputs: VisibleInputs = { filter: '', health: null, sort: sorts[0], colIndex, usage: noUsage };
    const first = order.update(live, inputs);
    const before = [...first];
    live.publish();
    expect(order.update(live, inputs)).toBe(first);
    expect(first).toEqual(before);
    live.put(liveRow(random, 'k3'));
    live.publish();
    expect(order.update(live, inputs)).toBe(first);
    expect(first).toEqual(visibleRows(live.rows(), inputs));
  });

  it('a new table of many rows shows its first screenful in order, and all rows in order at the next update', () => {
    const random = generator(11);
    const live = new LiveMap();
    for (let i = 0; i < 5_000; i++) live.put({ ...liveRow(random, `k${i}`), name: `pod-${(i * 7919) % 5_000}` });
    live.publish();
    const order = new LiveOrder();
    const inputs: VisibleInputs = { filter: '', health: null, sort: sorts[0], colIndex, usage: noUsage };
    const fresh = visibleRows(live.rows(), inputs);
    const first = order.update(live, inputs);
    expect(order.partial).toBe(true);
    expect(first.slice(0, 128)).toEqual(fresh.slice(0, 128));
    expect(first).toHaveLength(5_000);
    // More rows while it loads: the first screenful is picked again.
    for (let i = 5_000; i < 5_200; i++) live.put({ ...liveRow(random, `k${i}`), name: `pod-${i}` });
    live.remove('k0');
    live.publish();
    const again = visibleRows(live.rows(), inputs);
    expect(order.update(live, inputs).slice(0, 128)).toEqual(again.slice(0, 128));
    expect(order.partial).toBe(true);
    order.orderRest();
    expect(order.update(live, inputs)).toEqual(again);
    expect(order.partial).toBe(false);
  });
});
