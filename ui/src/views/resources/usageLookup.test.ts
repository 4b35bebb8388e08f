import { describe, expect, it } from 'vitest';
import type { NodeUsageReport, PodUsageEntry } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';
import type { UsageState } from '../../store/state';
import { tableUsage } from './usageLookup';

const row = (context: string, name: string, namespace: string | null = 'web') =>
  ({ key: 0, context, name, namespace, created: null, cells: [], health: 'ok' }) as unknown as LiveRow;
const entry = (name: string): PodUsageEntry => ({
  namespace: 'web',
  name,
  cpu: 1,
  mem: 1,
  cpuRequest: 0,
  memRequest: 0,
  cpuLimit: null,
  memLimit: null,
});
const state = (available: boolean, names: string[] = []): UsageState => ({
  available,
  at: 1,
  byKey: Object.fromEntries(names.map((name) => [`web/${name}`, entry(name)])),
});
const nodes = (...names: string[]): NodeUsageReport => ({
  available: false,
  top: [],
  nodes: names.map((name) => ({
    name,
    cpu: null,
    mem: null,
    cpuAllocatable: 1,
    memAllocatable: 1,
    cpuRequested: 0,
    memRequested: 0,
    pods: 0,
  })),
});

describe('tableUsage', () => {
  it.each([
    { description: 'no figures at all', contexts: ['a'], pods: null, reports: null, present: false, tall: false },
    {
      description: 'pod figures of a shown cluster',
      contexts: ['a'],
      pods: { a: state(true) },
      reports: null,
      present: true,
      tall: false,
    },
    {
      description: 'pod figures only of a cluster not shown',
      contexts: ['b'],
      pods: { a: state(true) },
      reports: null,
      present: false,
      tall: false,
    },
    {
      description: 'a shown cluster without metrics',
      contexts: ['a'],
      pods: { a: state(false) },
      reports: null,
      present: false,
      tall: false,
    },
    {
      description: 'a node report naming a node, even without metrics',
      contexts: ['a'],
      pods: null,
      reports: { a: nodes('n1') },
      present: true,
      tall: true,
    },
    {
      description: 'a node report without nodes',
      contexts: ['a'],
      pods: null,
      reports: { a: nodes() },
      present: false,
      tall: false,
    },
  ])('$description', ({ contexts, pods, reports, present, tall }) => {
    const usage = tableUsage(contexts, pods, reports);
    expect([usage.present, usage.nodes]).toEqual([present, tall]);
  });

  it('finds a pod by cluster, namespace and name, and a node by cluster and name', () => {
    const usage = tableUsage(
      ['a', 'b'],
      { a: state(true, ['api']), b: state(true, ['db']) },
      { a: nodes('n1'), b: nodes('n2') },
    );
    const { podUsage, nodeEntry } = usage.lookup;
    expect([podUsage(row('a', 'api')), podUsage(row('b', 'api')), podUsage(row('a', 'api', 'other'))]).toEqual([
      entry('api'),
      undefined,
      undefined,
    ]);
    expect([
      nodeEntry(row('a', 'n1', null))?.name,
      nodeEntry(row('a', 'n2', null)),
      nodeEntry(row('b', 'n2', null))?.name,
    ]).toEqual(['n1', undefined, 'n2']);
  });

  it('names that an object holds of its own (a context "constructor", a pod "__proto__") find nothing', () => {
    const { lookup } = tableUsage(['constructor'], { a: state(true, ['api']) }, null);
    expect([
      lookup.podUsage(row('constructor', 'api')),
      lookup.podUsage(row('a', 'toString', null)),
      lookup.podUsage(row('a', '__proto__', null)),
    ]).toEqual([undefined, undefined, undefined]);
  });
});
