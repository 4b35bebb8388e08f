import { describe, expect, it } from 'vitest';
import type { ContextRecord, ContextReport } from '../bridge/types';
import { displayName, numberedContexts, sortContexts } from './clusters';

const record = (name: string): ContextRecord => ({
  name,
  cluster: name,
  user: 'u',
  namespace: null,
  server: null,
  source: '/k',
  isCurrent: false,
});
const report = (names: string[]): ContextReport => ({ contexts: names.map(record), files: ['/k'], errors: [] });

describe('displayName', () => {
  it.each([
    ['gke_my-project_europe-west1_main', 'main'],
    ['arn:aws:eks:eu-west-1:123456789012:cluster/prod-eu', 'prod-eu'],
    ['docker-desktop', 'docker-desktop'],
    ['gke-like_name', 'gke-like_name'],
  ])('%s shows as %s', (name, shown) => expect(displayName(name)).toBe(shown));
});

describe('sortContexts', () => {
  it('puts starred contexts first, each part by name', () => {
    const sorted = sortContexts(report(['delta', 'alpha', 'charlie', 'bravo']).contexts, ['delta', 'bravo']);
    expect(sorted.map((c) => c.name)).toEqual(['bravo', 'delta', 'alpha', 'charlie']);
  });

  it('leaves its input as it was', () => {
    const contexts = report(['b', 'a']).contexts;
    sortContexts(contexts, []);
    expect(contexts.map((c) => c.name)).toEqual(['b', 'a']);
  });
});

describe('numberedContexts', () => {
  const eleven = Array.from({ length: 11 }, (_, i) => `c${String(i).padStart(2, '0')}`);
  it.each([
    { description: 'no report numbers nothing', report: null, favorites: [], numbered: [] },
    {
      description: 'no stars: the first nine by name',
      report: report([...eleven].reverse()),
      favorites: [],
      numbered: eleven.slice(0, 9),
    },
    {
      description: 'two stars: only those two',
      report: report(eleven),
      favorites: ['c10', 'c03'],
      numbered: ['c03', 'c10'],
    },
    {
      description: 'a star on a context that is gone counts for nothing',
      report: report(['a', 'b']),
      favorites: ['gone'],
      numbered: ['a', 'b'],
    },
  ])('$description', ({ report, favorites, numbered }) => {
    expect(numberedContexts(report, favorites)).toEqual(numbered);
  });
});
