import { describe, expect, it } from 'vitest';
import type { ClusterIssue, ClusterSummaryReport } from '../../bridge/types';
import type { IssueState, ProbeState } from '../../store/state';
import { attentionList, cardModel, cardSubline, issueKind, lastCheck, summaryParts, totalsOf } from './overviewModel';

const summary = (fields: Partial<ClusterSummaryReport> = {}): ClusterSummaryReport => ({
  version: 'v1.36.0',
  platform: 'linux/amd64',
  nodes: 3,
  nodesReady: 3,
  pods: 40,
  namespaces: 5,
  latencyMs: 12,
  ...fields,
});
const ok = (fields: Partial<ClusterSummaryReport> = {}): ProbeState => ({ state: 'ok', data: summary(fields) });
const failed: ProbeState = { state: 'error', error: 'connection refused' };
const pod = (name: string): ClusterIssue => ({ kind: 'Pod', namespace: 'shop', name, reason: 'CrashLoopBackOff' });
const found = (...items: ClusterIssue[]): IssueState => ({ items, at: 1_000 });

describe('cardModel', () => {
  it.each([
    {
      description: 'never probed',
      probe: undefined,
      issues: undefined,
      expected: { dot: 'idle', foot: null, attention: false, issueCount: 0, notReady: 0 },
    },
    {
      description: 'probing',
      probe: { state: 'loading' } as ProbeState,
      issues: found(pod('a')),
      expected: { dot: 'loading', foot: null, attention: false, issueCount: 1, notReady: 0 },
    },
    {
      description: 'unreachable with an old issue entry',
      probe: failed,
      issues: found(pod('a')),
      expected: { dot: 'error', foot: null, attention: false },
    },
    {
      description: 'reachable, issues not loaded yet',
      probe: ok(),
      issues: undefined,
      expected: { dot: 'ok', foot: 'Checking…', attention: false },
    },
    {
      description: 'reachable without issues',
      probe: ok(),
      issues: found(),
      expected: { dot: 'ok', foot: 'Healthy', attention: false },
    },
    {
      description: 'reachable, issue load failed',
      probe: ok(),
      issues: { error: 'timed out', at: 5 },
      expected: { dot: 'ok', foot: 'Healthy', attention: false, issueCount: 0 },
    },
    {
      description: 'one issue',
      probe: ok(),
      issues: found(pod('a')),
      expected: { dot: 'warn', foot: '1 issue', attention: true, issueCount: 1 },
    },
    {
      description: 'three issues',
      probe: ok(),
      issues: found(pod('a'), pod('b'), pod('c')),
      expected: { dot: 'warn', foot: '3 issues', attention: true, issueCount: 3 },
    },
    {
      description: '3 of 4 nodes ready',
      probe: ok({ nodes: 4, nodesReady: 3 }),
      issues: found(),
      expected: { dot: 'warn', foot: '1 node not ready', attention: true, notReady: 1 },
    },
    {
      description: 'nodes not ready come before issues',
      probe: ok({ nodes: 5, nodesReady: 3 }),
      issues: found(pod('a')),
      expected: { dot: 'warn', foot: '2 nodes not ready', attention: true, notReady: 2 },
    },
    {
      description: 'no nodes counted (no right to list them)',
      probe: ok({ nodes: 0, nodesReady: 0 }),
      issues: found(),
      expected: { dot: 'ok', foot: 'Healthy', notReady: 0 },
    },
  ])('$description', ({ probe, issues, expected }) => {
    expect(cardModel(probe, issues)).toMatchObject(expected);
  });
});

describe('cardSubline', () => {
  const context = {
    name: 'gke_proj_zone_web',
    cluster: 'c',
    user: 'u',
    namespace: null,
    server: 'https://10.0.0.1',
    source: '/k',
    isCurrent: false,
  };
  it.each([
    { description: 'a shortened title names the context', context, title: 'web', expected: 'gke_proj_zone_web' },
    {
      description: 'a full title names the server',
      context: { ...context, name: 'dev' },
      title: 'dev',
      expected: 'https://10.0.0.1',
    },
    { description: 'no server known', context: { ...context, name: 'dev', server: null }, title: 'dev', expected: '' },
  ])('$description', ({ context, title, expected }) => {
    expect(cardSubline(context, title)).toBe(expected);
  });
});

describe('attentionList', () => {
  it('takes the reachable clusters in the given order, each issue in the order received', () => {
    const probes = { a: ok(), b: ok(), c: failed, d: { state: 'loading' } as ProbeState, e: ok() };
    const issues = {
      a: found(pod('a1'), pod('a2')),
      b: found({ kind: 'Node', name: 'n1', reason: 'NotReady' }),
      c: found(pod('stale')), // the cluster stopped answering: its old issues are not shown
      d: found(pod('probing')),
      e: { error: 'timed out', at: 9 },
    };
    const list = attentionList(['b', 'c', 'd', 'e', 'a', 'z'], probes, issues);
    expect(list.map((item) => `${item.context}:${item.issue.name}`)).toEqual(['b:n1', 'a:a1', 'a:a2']);
  });

  it('is empty when nothing was loaded', () => {
    expect(attentionList(['a'], { a: ok() }, {})).toEqual([]);
  });
});

describe('totals and the last check', () => {
  it('counts reachable and unreachable probes and sums nodes and pods of the reachable ones', () => {
    const probes = {
      a: ok({ nodes: 3, pods: 1200 }),
      b: ok({ nodes: 2, pods: null }),
      c: failed,
      d: { state: 'loading' } as ProbeState,
      e: { state: 'error', error: 'x' } as ProbeState,
    };
    expect(totalsOf(probes)).toEqual({ connected: 2, unreachable: 2, nodes: 5, pods: 1200 });
    expect(totalsOf({})).toEqual({ connected: 0, unreachable: 0, nodes: 0, pods: 0 });
  });

  it('the last check is the latest load, a failed one included', () => {
    expect(lastCheck({ a: { items: [], at: 100 }, b: { error: 'x', at: 300 }, c: { items: [], at: 200 } })).toBe(300);
    expect(lastCheck({})).toBeNull();
  });
});

describe('summaryParts', () => {
  const text = (parts: ReturnType<typeof summaryParts>) => parts.map((part) => part.text).join('');
  const toned = (parts: ReturnType<typeof summaryParts>) =>
    parts.filter((part) => part.tone).map((part) => [part.tone, part.text]);
  it.each([
    {
      description: 'nothing probed yet',
      totals: { connected: 0, unreachable: 0, nodes: 0, pods: 0 },
      attention: 0,
      ago: null,
      expected: '0 connected',
      tones: [],
    },
    {
      description: 'all unreachable',
      totals: { connected: 0, unreachable: 2, nodes: 0, pods: 0 },
      attention: 0,
      ago: '5s',
      expected: '0 connected · 2 unreachable · checked 5s ago',
      tones: [['error', '2 unreachable']],
    },
    {
      description: 'everything at once',
      totals: { connected: 3, unreachable: 1, nodes: 1500, pods: 12 },
      attention: 2,
      ago: '1m',
      expected: '3 connected · 2 need attention · 1 unreachable · 1500 nodes · 12 pods · checked 1m ago',
      tones: [
        ['warn', '2 need attention'],
        ['error', '1 unreachable'],
      ],
    },
  ])('$description', ({ totals, attention, ago, expected, tones }) => {
    const parts = summaryParts(totals, attention, ago);
    expect(text(parts)).toBe(expected);
    expect(toned(parts)).toEqual(tones);
  });

  it('groups the pod total by the locale, not the node total', () => {
    const line = text(summaryParts({ connected: 1, unreachable: 0, nodes: 1500, pods: 12345 }, 0, null));
    expect(line).toMatch(/ · 1500 nodes · 12\D345 pods$/);
  });
});

describe('issueKind', () => {
  it.each([
    { kind: 'Pod', expected: { group: '', kind: 'Pod', plural: 'pods' } },
    { kind: 'Node', expected: { group: '', kind: 'Node', plural: 'nodes' } },
    { kind: 'Job', expected: { group: 'batch', kind: 'Job', plural: 'jobs' } },
  ] as const)('$kind', ({ kind, expected }) => {
    expect(issueKind({ kind })?.ref).toMatchObject(expected);
  });

  it('a kind the catalogue does not hold under that group has none', () => {
    expect(issueKind({ kind: 'CronJob' as ClusterIssue['kind'] })).toBeNull();
    expect(issueKind({ kind: 'Widget' as ClusterIssue['kind'] })).toBeNull();
  });
});
