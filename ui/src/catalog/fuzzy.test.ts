import { describe, expect, it } from 'vitest';
import { fuzzyMatches, fuzzyScore, letterMask } from './fuzzy';

describe('fuzzyScore', () => {
  it.each([
    { description: 'an empty query', query: '', text: 'anything', score: 0 },
    { description: 'a prefix', query: 'pod', text: 'Pods', score: 999.96 },
    { description: 'a later substring', query: 'ment', text: 'Deployment', score: 1000 - 6 - 0.1 },
    { description: 'a subsequence with a run', query: 'dpl', text: 'deployment', score: 11 },
    { description: 'a subsequence without runs', query: 'dy', text: 'deployment', score: 5 + 1 },
    { description: 'no match', query: 'xyz', text: 'Pods', score: -1 },
    { description: 'characters out of order', query: 'sp', text: 'pods', score: -1 },
    { description: 'an upper-case query is not lower-cased', query: 'POD', text: 'pods', score: -1 },
  ])('$description', ({ query, text, score }) => {
    expect(fuzzyScore(query, text)).toBeCloseTo(score, 10);
  });

  it('ranks substrings over subsequences, earlier and shorter first', () => {
    const texts = ['cronjobs', 'jobs', 'my-jobs-long-name', 'j-o-b-s'];
    const ranked = [...texts].sort((a, b) => fuzzyScore('jobs', b) - fuzzyScore('jobs', a));
    expect(ranked).toEqual(['jobs', 'my-jobs-long-name', 'cronjobs', 'j-o-b-s']);
  });
});

describe('fuzzyMatches', () => {
  it.each([
    ['', 'anything'],
    ['pod', 'Pods'],
    ['ment', 'Deployment'],
    ['dpl', 'deployment'],
    ['xyz', 'Pods'],
    ['sp', 'pods'],
    ['POD', 'pods'],
    ['ngx', 'nginx-7f9c'],
    ['ngx 9', 'nginx-7f9c'],
    ['ng x', 'ng x'],
    ['aa', 'a'],
    ['aa', 'aba'],
    ['\u{1F600}a', 'x\u{1F600}ya'],
    ['\u{1F600}\u{1F600}', '\u{1F600}'],
  ])('%j against %j agrees with fuzzyScore', (query, text) => {
    expect(fuzzyMatches(query, text)).toBe(fuzzyScore(query, text) >= 0);
  });
});

describe('letterMask', () => {
  it('holds every character of a query that matches a text, among random pairs', () => {
    let state = 5;
    const random = () => (state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    const alphabet = 'abcxyz0189-. É\u{1F600}';
    const text = (length: number) => Array.from({ length }, () => [...alphabet][Math.floor(random() * 17)]).join('');
    let matched = 0;
    for (let i = 0; i < 5_000; i++) {
      const [query, name] = [text(1 + Math.floor(random() * 3)).toLowerCase(), text(Math.floor(random() * 12))];
      if (!fuzzyMatches(query, name)) continue;
      matched++;
      const needed = letterMask(query);
      expect((letterMask(name.toLowerCase()) & needed) === needed, `${query} in ${name}`).toBe(true);
    }
    expect(matched).toBeGreaterThan(500);
  });

  it.each([
    ['web-1', 'w1', true],
    ['web-1', 'w2', false],
    ['web-5', 'w1', true],
    ['api', 'x', false],
    ['a.b', 'a-', true],
  ])('%j against the query %j may match: %s', (name, query, may) => {
    const needed = letterMask(query);
    expect((letterMask(name) & needed) === needed).toBe(may);
  });
});
