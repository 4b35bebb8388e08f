import { describe, expect, it } from 'vitest';
import type { ContextReport } from '../../bridge/types';
import { defaultApplyTarget, keptApplyTarget } from './applyTarget';

const report = (names: string[], current?: string): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: null,
    source: 'k',
    isCurrent: name === current,
  })),
  files: ['k'],
  errors: [],
});

describe('apply target', () => {
  it.each([
    {
      description: 'the first selected cluster',
      selected: ['b', 'c'],
      report: report(['a', 'b', 'c'], 'a'),
      target: 'b',
    },
    {
      description: 'no selection: the current context',
      selected: [],
      report: report(['a', 'dev'], 'dev'),
      target: 'dev',
    },
    {
      description: 'no selection, no current: the first context',
      selected: [],
      report: report(['a', 'b']),
      target: 'a',
    },
    { description: 'no contexts at all', selected: [], report: report([]), target: null },
    { description: 'no report yet', selected: [], report: null, target: null },
  ])('opening: $description', ({ selected, report: contexts, target }) => {
    expect(defaultApplyTarget(selected, contexts)).toBe(target);
  });

  it.each([
    {
      description: 'another selection does not move the target',
      current: 'a',
      selected: ['b'],
      report: report(['a', 'b']),
      target: 'a',
    },
    {
      description: 'a target the user picked stays',
      current: 'c',
      selected: ['a'],
      report: report(['a', 'b', 'c']),
      target: 'c',
    },
    {
      description: 'a target that disappeared is chosen anew',
      current: 'gone',
      selected: ['b'],
      report: report(['a', 'b']),
      target: 'b',
    },
    {
      description: 'no target yet takes the first the report offers',
      current: null,
      selected: [],
      report: report(['a', 'dev'], 'dev'),
      target: 'dev',
    },
    { description: 'the last context gone leaves none', current: 'a', selected: [], report: report([]), target: null },
  ])('while open: $description', ({ current, selected, report: contexts, target }) => {
    expect(keptApplyTarget(current, selected, contexts)).toBe(target);
  });
});
