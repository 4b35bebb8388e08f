import { describe, expect, it } from 'vitest';
import type { Health } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';
import { LiveOrder } from './liveOrder';
import { healthCounts } from './tableLayout';
import { columnIndex, noUsage, visibleRows, type SortState, type UsageFigures, type UsageLookup, type VisibleInputs } from './visibleRows';

function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const columns = ['Status', 'Restarts', 'Node'];
const colIndex = columnIndex(columns);
const pick = <T,>(random: () => number, list: readonly T[]): T => list[Math.floor(random() * list.length)];

// Few distinct values, so that sort values and names tie often and the order of ties is put to the test.
const names = ['web-1', 'web-2', 'Web-1', 'web-10', 'db-0', 'db-00', 'café', 'api'];
const statuses = ['Running', 'Pending', 'running', 'CrashLoopBackOff', ''];
const created = [null, '2026-01-01T00:00:00Z', '2026-02-01T00:00:00Z', 'not a time'];
const healths: Health[] = ['ok', 'warn', 'error', 'neutral'];

function liveRow(random: () => number, key: string): LiveRow {
  return {
    key, uid: key, context: 'c', name: pick(random, names), namespace: pick(random, ['default', 'team-a']),
    created: pick(random, created), health: pick(random, healths),
    cells: [pick(random, statuses), pick(random, ['0', '2', '10']), pick(random, ['worker-1', 'worker-2'])],
  };
}

// Usage figures as a new sample brings them: few distinct values, some rows without figures.
function usageSample(random: () => number): UsageLookup {
  const figures = new Map<string, UsageFigures>();
  const of = (row: LiveRow) => {
    if (!figures.has(row.key)) figures.set(row.key, { cpu: pick(random, [null, 1, 2, 5]), mem: pick(random, [null, 7, 9]) });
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
  [1, -1].map((direction) => ({ column, direction: direction as 1 | -1 })));
// Some filters narrow others (typing on), so that a filter may select from the rows shown before.
const filters = ['', 'w', 'web', 'web-1', 'worker', 'worker-2 running', 'running worker-2', 'status:bad', 'is:ok', 'wb',
  'zzz', 'zzzz', 'team-a', 'café'];

// A live map changed as the streams change it: rows replaced in place, added at the end, removed; now and then the
// view changes too, sometimes in a frame without changes. After every frame the kept order must equal a fresh filter and stable sort of all rows, and the
// kept health counts a fresh count of all rows.
function churn(seed: number, frames: number, changesPerFrame: number) {
  const random = generator(seed);
  const live = new Map<string, LiveRow>();
  let nextKey = 0;
  for (let i = 0; i < 40; i++) live.set(`k${nextKey}`, liveRow(random, `k${nextKey++}`));
  const order = new LiveOrder();
  let inputs: VisibleInputs = { filter: '', health: null, sort: sorts[0], colIndex, usage: noUsage };
  const mismatches: string[] = [];
  for (let frame = 0; frame < frames && mismatches.length === 0; frame++) {
    const still = random() < 0.2;
    for (let change = 0; change < (still ? 0 : changesPerFrame); change++) {
      const roll = random();
      const keys = [...live.keys()];
      if (roll < 0.7 && keys.length > 0) {
        const key = pick(random, keys);
        live.set(key, liveRow(random, key));
      } else if (roll < 0.85 && keys.length > 0) {
        live.delete(pick(random, keys));
      } else if (roll < 0.9 && keys.length > 0) {
        // A removed key that comes back goes to the end.
        const key = pick(random, keys);
        live.delete(key);
        live.set(key, liveRow(random, key));
      } else {
        live.set(`k${nextKey}`, liveRow(random, `k${nextKey++}`));
      }
    }
    const roll = random();
    if (roll < 0.1) {
      inputs = { ...inputs, filter: pick(random, filters), health: random() < 0.3 ? pick(random, healths) : null,
        sort: pick(random, sorts) };
    } else if (roll < 0.25) {
      inputs = { ...inputs, filter: pick(random, filters) };
    } else if (roll < 0.3) {
      inputs = { ...inputs, usage: usageSample(random) };
    }
    const rows = [...live.values()];
    const kept = order.update(rows, inputs);
    const fresh = visibleRows(rows, inputs);
    if (kept.length !== fresh.length || kept.some((row, i) => row !== fresh[i])) {
      mismatches.push(`frame ${frame} with ${JSON.stringify({ ...inputs, colIndex: undefined })}: ` +
        `${kept.map((row) => row.key)} instead of ${fresh.map((row) => row.key)}`);
    }
    const counted = healthCounts(rows);
    if (JSON.stringify(order.counts) !== JSON.stringify(counted)) {
      mismatches.push(`frame ${frame}: counts ${JSON.stringify(order.counts)} instead of ${JSON.stringify(counted)}`);
    }
  }
  return mismatches;
}

describe('the kept order of live rows', () => {
  it.each([
    [1, 400, 1],
    [2, 400, 3],
    [3, 200, 12],
    [4, 100, 60],
  ])('seed %i: %i frames of %i changes each equal a fresh filter, sort and count', (seed, frames, changes) => {
    expect(churn(seed, frames, changes)).toEqual([]);
  });

  it('hands out one list: the same rows while nothing changed, changed in place when a row was', () => {
    const random = generator(9);
    const rows = Array.from({ length: 10 }, (_, i) => liveRow(random, `k${i}`));
    const order = new LiveOrder();
    const inputs: VisibleInputs = { filter: '', health: null, sort: sorts[0], colIndex, usage: noUsage };
    const first = order.update(rows, inputs);
    const before = [...first];
    expect(order.update([...rows], inputs)).toBe(first);
    expect(first).toEqual(before);
    const changed = [...rows];
    changed[3] = liveRow(random, 'k3');
    expect(order.update(changed, inputs)).toBe(first);
    expect(first).toEqual(visibleRows(changed, inputs));
  });
});
