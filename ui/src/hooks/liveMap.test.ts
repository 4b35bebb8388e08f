import { describe, expect, it } from 'vitest';
import { LiveMap, type LiveRow } from './liveMap';

const row = (uid: string, name = uid): LiveRow => ({
  key: `c|${uid}`,
  context: 'c',
  uid,
  name,
  namespace: null,
  created: null,
  cells: [],
  health: 'ok',
});

type Step = ['put', string, string?] | ['remove', string];

// Each change named by the key and the names of the rows before and after ('-' for none).
function changesOf(live: LiveMap, version: number): string[] | null {
  return (
    live
      .changesSince(version)
      ?.map(({ before, after }) => `${(before ?? after)!.uid}: ${before?.name ?? '-'} > ${after?.name ?? '-'}`) ?? null
  );
}

function applied(live: LiveMap, steps: Step[]): void {
  for (const step of steps) {
    if (step[0] === 'put') live.put(row(step[1], step[2]));
    else live.remove(`c|${step[1]}`);
  }
}

describe('LiveMap', () => {
  const start: Step[] = [
    ['put', 'a', 'a0'],
    ['put', 'b', 'b0'],
    ['put', 'c', 'c0'],
  ];
  it.each<{ description: string; steps: Step[]; changes: string[]; order: string }>([
    {
      description: 'a replaced row keeps its place; only its first row before and last row after count',
      steps: [
        ['put', 'b', 'b1'],
        ['put', 'b', 'b2'],
      ],
      changes: ['b: b0 > b2'],
      order: 'a0 b2 c0',
    },
    {
      description: 'a removed row',
      steps: [
        ['remove', 'a'],
        ['remove', 'zz'],
      ],
      changes: ['a: a0 > -'],
      order: 'b0 c0',
    },
    {
      description: 'a row added and removed again within a publish is no change',
      steps: [
        ['put', 'd', 'd0'],
        ['remove', 'd'],
      ],
      changes: [],
      order: 'a0 b0 c0',
    },
    {
      description: 'a key removed and added again leaves and comes back last, after the keys added before it',
      steps: [
        ['put', 'a', 'a1'],
        ['put', 'd', 'd0'],
        ['remove', 'a'],
        ['put', 'a', 'a2'],
      ],
      changes: ['a: a0 > -', 'd: - > d0', 'a: - > a2'],
      order: 'b0 c0 d0 a2',
    },
    {
      description: 'a new key added, removed and added again is one new row',
      steps: [
        ['put', 'd', 'd0'],
        ['remove', 'd'],
        ['put', 'd', 'd1'],
      ],
      changes: ['d: - > d1'],
      order: 'a0 b0 c0 d1',
    },
  ])('$description', ({ steps, changes, order }) => {
    const live = new LiveMap();
    applied(live, start);
    live.publish();
    applied(live, steps);
    live.publish();
    expect(changesOf(live, 1)).toEqual(changes);
    expect(
      live
        .rows()
        .map((r) => r.name)
        .join(' '),
    ).toBe(order);
    expect(live.size).toBe(live.rows().length);
  });

  it('gives the changes of every publish after a version, one publish after the other, as far back as it keeps', () => {
    const live = new LiveMap();
    applied(live, start);
    live.publish();
    live.put(row('a', 'a1'));
    live.publish();
    applied(live, [
      ['put', 'a', 'a2'],
      ['put', 'd', 'd0'],
    ]);
    live.publish();
    expect(changesOf(live, 3)).toEqual([]);
    expect(changesOf(live, 2)).toEqual(['a: a1 > a2', 'd: - > d0']);
    expect(changesOf(live, 1)).toEqual(['a: a0 > a1', 'a: a1 > a2', 'd: - > d0']);
    for (let i = 0; i < 64; i++) live.publish();
    expect(changesOf(live, 1)).toBeNull();
    expect(changesOf(live, 3)).toEqual([]);
  });

  it('keeps no changes of a publish that changed very many rows, and its rows in order', () => {
    const live = new LiveMap();
    for (let i = 0; i < 5_000; i++) live.put(row(`r${i}`));
    live.publish();
    expect(live.changesSince(0)).toBeNull();
    for (let i = 0; i < 5_000; i += 2) live.remove(`c|r${i}`);
    live.put(row('r0'));
    live.publish();
    expect(live.changesSince(1)).toHaveLength(2_501);
    expect(live.rows().map((r) => r.uid)).toEqual([...Array.from({ length: 2_500 }, (_, i) => `r${2 * i + 1}`), 'r0']);
    expect(live.get('c|r0')?.uid).toBe('r0');
    expect(live.get('c|r2')).toBeUndefined();
  });
});
