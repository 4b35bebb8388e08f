import { describe, expect, it } from 'vitest';
import {
  appendLines,
  clearLogBuffer,
  emptyLogBuffer,
  emptySearchCache,
  LineStore,
  logLine,
  matchRanges,
  visibleLines,
  type LogLine,
} from './logBuffer';

const raws = (lines: Iterable<LogLine>) => Array.from(lines, (line) => line.raw);
const numbered = (from: number, count: number, text = (i: number) => `line ${i}`) =>
  Array.from({ length: count }, (_, i) => text(from + i));

describe('the log buffer', () => {
  it('keeps the plain text of a coloured line and the line itself otherwise', () => {
    const plain = logLine('no colours');
    expect(plain.plain).toBe('no colours');
    expect(logLine('\u001b[31mred\u001b[0m').plain).toBe('red');
  });

  it('trims past 50,000 lines down to 45,000, oldest first, and not again until 50,000 is passed', () => {
    const buffer = emptyLogBuffer();
    expect(appendLines(buffer, numbered(0, 49_990))).toBe(false);
    expect(appendLines(buffer, numbered(49_990, 20))).toBe(true);
    expect(buffer.lines).toHaveLength(45_000);
    expect(buffer.lines.at(0)!.raw).toBe('line 5010');
    expect(buffer.lines.at(-1)!.raw).toBe('line 50009');
    const generation = buffer.trimGeneration;
    expect(appendLines(buffer, numbered(50_010, 5_000))).toBe(false);
    expect(buffer.lines).toHaveLength(50_000);
    expect(buffer.trimGeneration).toBe(generation);
    expect(appendLines(buffer, numbered(55_010, 1))).toBe(true);
    expect(buffer.lines).toHaveLength(45_000);
  });
});

// A seeded generator, so that a failing sequence can be run again.
function random(seed: number) {
  let state = seed;
  return (below: number) => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % below;
  };
}

// The first position at which the lines are not the very same objects as the list's, or -1.
function firstDifference(lines: Iterable<LogLine>, list: readonly LogLine[]): number {
  let i = 0;
  for (const line of lines) {
    if (line !== list[i]) return i;
    i++;
  }
  return i === list.length ? -1 : i;
}

describe('the line store', () => {
  // Pushes and drops of every size, across and onto the edges of its blocks, against a plain list: after each step
  // the store holds what the list holds, and every view taken on the way still shows what it showed when taken.
  it.each([1, 2, 3, 4, 5])('holds what a plain list would, and its views keep their lines (seed %i)', (seed) => {
    const next = random(seed);
    const store = new LineStore();
    let model: LogLine[] = [];
    const views: [ReturnType<LineStore['view']>, LogLine[]][] = [];
    let made = 0;
    for (let step = 0; step < 300; step++) {
      const choice = next(10);
      if (choice < 6) {
        const count = [1, 7, 4_095, 4_096, 4_097, 9_000][next(6)];
        for (let i = 0; i < count; i++) {
          const line = logLine(`line ${made++}`);
          store.push(line);
          model.push(line);
        }
      } else if (choice < 9) {
        const count = next(3) === 0 ? model.length : next(model.length + 1);
        store.dropFirst(count);
        model = model.slice(count);
      } else {
        views.push([store.view(), [...model]]);
      }
      expect(store.length, `step ${step}`).toBe(model.length);
      expect(firstDifference(store, model), `step ${step}`).toBe(-1);
      expect([store.at(0), store.at(-1), store.at(model.length)]).toEqual([model[0], model.at(-1), undefined]);
    }
    for (const [view, held] of views) {
      expect(view).toHaveLength(held.length);
      expect(firstDifference(view, held)).toBe(-1);
      if (held.length) expect([view.at(0), view.at(-1)]).toEqual([held[0], held.at(-1)]);
    }
    expect(views.length).toBeGreaterThan(5);
  });
});

describe('the incremental search', () => {
  it('matches any case on the plain text and shows everything without a query', () => {
    const buffer = emptyLogBuffer();
    appendLines(buffer, ['an ERROR here', 'fine', 'Error again', '\u001b[31merr\u001b[0mor split by colour']);
    const cache = emptySearchCache();
    expect(raws(visibleLines(buffer, 'error', cache))).toEqual([
      'an ERROR here',
      'Error again',
      '\u001b[31merr\u001b[0mor split by colour',
    ]);
    expect(visibleLines(buffer, '', cache)).toHaveLength(4);
    // An escape sequence is not text: "31m" is nowhere in the plain lines.
    expect(raws(visibleLines(buffer, '31m', emptySearchCache()))).toEqual([]);
  });

  it('looks only at lines that arrived since the last redraw', () => {
    const buffer = emptyLogBuffer();
    appendLines(buffer, ['a match', 'nothing']);
    const cache = emptySearchCache();
    expect(visibleLines(buffer, 'match', cache)).toHaveLength(1);
    // A line already scanned is not read again: changing it behind the cache's back changes nothing.
    buffer.lines.at(1)!.lower = 'match now';
    appendLines(buffer, ['another match']);
    expect(raws(visibleLines(buffer, 'match', cache))).toEqual(['a match', 'another match']);
    expect(cache.scanned).toBe(3);
  });

  it('starts over after a trim in the middle of a search, and for a new query', () => {
    const buffer = emptyLogBuffer();
    const cache = emptySearchCache();
    const text = (i: number) => (i % 10 === 0 ? `hit ${i}` : `miss ${i}`);
    appendLines(buffer, numbered(0, 49_000, text));
    expect(visibleLines(buffer, 'hit', cache)).toHaveLength(4_900);
    appendLines(buffer, numbered(49_000, 2_000, text));
    const after = visibleLines(buffer, 'hit', cache);
    expect(after).toHaveLength(4_500);
    expect(after.at(0).raw).toBe('hit 6000');
    expect(after.at(-1).raw).toBe('hit 50990');
    expect(raws(visibleLines(buffer, 'miss 600', cache))).toEqual(numbered(6001, 9, (i) => `miss ${i}`));
  });

  it('gives a copy, so a later scan does not change what a render drew', () => {
    const buffer = emptyLogBuffer();
    const cache = emptySearchCache();
    appendLines(buffer, ['x1']);
    const drawn = visibleLines(buffer, 'x', cache);
    appendLines(buffer, ['x2']);
    visibleLines(buffer, 'x', cache);
    expect(drawn).toHaveLength(1);
  });

  it('keeps what a render drew through later batches, a trim and a new search', () => {
    const buffer = emptyLogBuffer();
    const cache = emptySearchCache();
    appendLines(buffer, numbered(0, 49_999));
    const all = visibleLines(buffer, '', cache);
    const hits = visibleLines(buffer, 'line 4999', cache);
    appendLines(buffer, numbered(49_999, 10));
    expect(visibleLines(buffer, '', cache)).toHaveLength(45_000);
    expect(raws(visibleLines(buffer, 'line 4999', cache))).toEqual([
      'line 49990',
      'line 49991',
      'line 49992',
      'line 49993',
      'line 49994',
      'line 49995',
      'line 49996',
      'line 49997',
      'line 49998',
      'line 49999',
    ]);
    expect(all).toHaveLength(49_999);
    expect([all.at(0).raw, all.at(-1).raw]).toEqual(['line 0', 'line 49998']);
    expect(raws(hits)).toEqual(['line 4999', ...numbered(49_990, 9)]);
  });
});

describe('the search while the log streams', () => {
  // Batches of changing sizes (trims among them), a query typed key by key, taken back, replaced, cleared while
  // lines go on arriving and typed again, and a restart of the stream: after each step the search shows exactly the buffer's lines that hold the query.
  it('always shows what a full scan would', () => {
    const buffer = emptyLogBuffer();
    const cache = emptySearchCache();
    const text = (i: number) => (i % 7 === 0 ? `Line ${i} ERROR` : `line ${i} ok`);
    const queries = [
      'l',
      'li',
      'line 1',
      'line 12',
      'line 1',
      'error',
      'error',
      '',
      '',
      '',
      '',
      '',
      'error',
      'ne 4',
      'ne 49',
      'ne 49',
      'e',
      '3 ok',
      '3 ok',
    ];
    let next = 0;
    let trims = 0;
    queries.forEach((query, step) => {
      if (step === 13) {
        clearLogBuffer(buffer);
        next = 0;
      }
      const count = 4_000 + ((step * 7_919) % 12_000);
      if (appendLines(buffer, numbered(next, count, text))) trims++;
      next += count;
      const expected = [...buffer.lines]
        .filter((line) => line.plain.toLowerCase().includes(query))
        .map((line) => line.raw);
      expect(raws(visibleLines(buffer, query, cache)), `step ${step}, "${query}"`).toEqual(expected);
    });
    expect(trims).toBeGreaterThanOrEqual(4);
  });

  it('reads only the earlier matches when a key is typed at the end of the query', () => {
    const buffer = emptyLogBuffer();
    const cache = emptySearchCache();
    appendLines(buffer, ['disk full', 'disk ok', 'net down']);
    expect(raws(visibleLines(buffer, 'disk', cache))).toEqual(['disk full', 'disk ok']);
    // A line that did not match before is not read again: changing it behind the cache's back changes nothing.
    buffer.lines.at(2)!.lower = 'disk o';
    expect(raws(visibleLines(buffer, 'disk o', cache))).toEqual(['disk ok']);
    // Taking a key back starts over.
    expect(raws(visibleLines(buffer, 'dis', cache))).toEqual(['disk full', 'disk ok', 'net down']);
  });
});

describe('matchRanges', () => {
  it.each<[string, string, [number, number][]]>([
    [
      'Error error',
      'error',
      [
        [0, 5],
        [6, 11],
      ],
    ],
    [
      'aaaa',
      'aa',
      [
        [0, 2],
        [2, 4],
      ],
    ],
    ['aaa', 'aa', [[0, 2]]],
    ['nothing', 'x', []],
    ['anything', '', []],
  ])('%s / %s', (line, query, ranges) => expect(matchRanges(logLine(line), query)).toEqual(ranges));
});
