import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { NodeUsageEntry, NodeUsageReport, TopPod } from '../../bridge/types';
import { capacityTotals, topPods } from './capacity';
import { CapacityPanel } from './CapacityPanel';

afterEach(cleanup);

const GiB = 1024 ** 3;
const node = (name: string, extra: Partial<NodeUsageEntry> = {}): NodeUsageEntry => ({
  name,
  cpu: 1,
  mem: 2 * GiB,
  cpuAllocatable: 4,
  memAllocatable: 8 * GiB,
  cpuRequested: 2,
  memRequested: 4 * GiB,
  pods: 2,
  ...extra,
});
const pod = (name: string, cpu: number | null, namespace = 'web'): TopPod => ({ namespace, name, cpu, mem: GiB });
type Reports = Record<string, NodeUsageReport>;
const report = (nodes: NodeUsageEntry[], top: TopPod[] = []): NodeUsageReport => ({ available: true, nodes, top });

describe('capacityTotals', () => {
  it.each<{ description: string; reports: Reports; want: ReturnType<typeof capacityTotals> }>([
    {
      description: 'sums every node of every report',
      reports: { a: report([node('n1'), node('n2')]), b: report([node('n3', { cpu: 0.5, mem: GiB })]) },
      want: {
        cpu: { used: 2.5, requested: 6, allocatable: 12 },
        mem: { used: 5 * GiB, requested: 12 * GiB, allocatable: 24 * GiB },
        measured: true,
      },
    },
    {
      description: 'an unmeasured node adds capacity and requests but no usage',
      reports: { a: report([node('n1'), node('n2', { cpu: null, mem: null })]) },
      want: {
        cpu: { used: 1, requested: 4, allocatable: 8 },
        mem: { used: 2 * GiB, requested: 8 * GiB, allocatable: 16 * GiB },
        measured: true,
      },
    },
    {
      description: 'a measured CPU with a null memory adds 0 memory',
      reports: { a: report([node('n1', { mem: null })]) },
      want: {
        cpu: { used: 1, requested: 2, allocatable: 4 },
        mem: { used: 0, requested: 4 * GiB, allocatable: 8 * GiB },
        measured: true,
      },
    },
    {
      description: 'no metrics at all: not measured',
      reports: { a: report([node('n1', { cpu: null, mem: null })]) },
      want: {
        cpu: { used: 0, requested: 2, allocatable: 4 },
        mem: { used: 0, requested: 4 * GiB, allocatable: 8 * GiB },
        measured: false,
      },
    },
    {
      description: 'figures sent as null count as 0',
      reports: {
        a: report([node('n1', { cpuAllocatable: null, memAllocatable: null, cpuRequested: null, memRequested: null })]),
      },
      want: {
        cpu: { used: 1, requested: 0, allocatable: 0 },
        mem: { used: 2 * GiB, requested: 0, allocatable: 0 },
        measured: true,
      },
    },
    {
      description: 'no reports',
      reports: {},
      want: {
        cpu: { used: 0, requested: 0, allocatable: 0 },
        mem: { used: 0, requested: 0, allocatable: 0 },
        measured: false,
      },
    },
  ])('$description', ({ reports, want }) => {
    expect(capacityTotals(reports)).toEqual(want);
  });
});

describe('topPods', () => {
  const names = (reports: Record<string, NodeUsageReport>) =>
    topPods(reports).map(({ context, pod }) => `${context}:${pod.name}`);

  it.each<{ description: string; reports: Reports; want: string[] }>([
    {
      description: 'the five busiest of all reports, CPU descending',
      reports: {
        a: report([], [pod('a1', 0.9), pod('a2', 0.3), pod('a3', 0.1)]),
        b: report([], [pod('b1', 1.5), pod('b2', 0.5), pod('b3', 0.2), pod('b4', 0.05)]),
      },
      want: ['b:b1', 'a:a1', 'b:b2', 'a:a2', 'b:b3'],
    },
    {
      description: 'equal CPU keeps the order of the reports',
      reports: { a: report([], [pod('a1', 0.2)]), b: report([], [pod('b1', 0.2)]), c: report([], [pod('c1', 0.4)]) },
      want: ['c:c1', 'a:a1', 'b:b1'],
    },
    {
      description: 'a CPU sent as null sorts as 0',
      reports: { a: report([], [pod('a1', null), pod('a2', 0.001)]) },
      want: ['a:a2', 'a:a1'],
    },
    { description: 'no pods', reports: { a: report([]) }, want: [] },
  ])('$description', ({ reports, want }) => {
    expect(names(reports)).toEqual(want);
  });
});

describe('CapacityPanel', () => {
  const panel = (reports: Record<string, NodeUsageReport>) => render(<CapacityPanel reports={reports} />).container;
  const cards = (container: HTMLElement) =>
    [...container.querySelectorAll('.cap-card')].map((card) => ({
      head: card.querySelector('.cap-head')?.textContent ?? card.querySelector('h3')?.textContent,
      bars: [...card.querySelectorAll('.usage-bar.wide')].map(
        (bar) => `${bar.className}=${(bar.firstElementChild as HTMLElement | null)?.style.width ?? 'empty'}`,
      ),
      line: card.querySelector(':scope > .small.muted')?.textContent,
    }));

  it('shows used, requested and allocatable of both resources, and the top pods with their bars', () => {
    const container = panel({ a: report([node('n1'), node('n2')], [pod('api', 0.8), pod('db', 0.2, 'data')]) });
    expect(cards(container)).toEqual([
      {
        head: 'CPU25%used · 2.00 of 8.00',
        bars: ['usage-bar wide=25%', 'usage-bar wide req=50%'],
        line: '50% requested (4.00) · 4.00 still schedulable',
      },
      {
        head: 'Memory25%used · 4.0 Gi of 16.0 Gi',
        bars: ['usage-bar wide=25%', 'usage-bar wide req=50%'],
        line: '50% requested (8.0 Gi) · 8.0 Gi still schedulable',
      },
      { head: 'Top pods by CPU', bars: [], line: undefined },
    ]);
    const top = [...container.querySelectorAll('.top-pod')].map((row) => [
      row.getAttribute('title'),
      row.querySelector('.top-name')?.textContent,
      (row.querySelector('.usage-bar > span') as HTMLElement).style.width,
      row.querySelector('.top-val')?.textContent,
    ]);
    // With one cluster shown, the pods carry no cluster name; the busiest fills its bar.
    expect(top).toEqual([
      ['web/api', 'api web', '100%', '800m'],
      ['data/db', 'db data', '25%', '200m'],
    ]);
    expect(container.querySelector('.cap-legend')?.textContent).toBe(' Used Requested by podsTrack = allocatable');
  });

  it('over-requested: the request bar is full and nothing is left to schedule', () => {
    const container = panel({ a: report([node('n1', { cpuRequested: 5 })]) });
    expect(cards(container)[0]).toEqual({
      head: 'CPU25%used · 1.00 of 4.00',
      bars: ['usage-bar wide=25%', 'usage-bar wide req=100%'],
      line: '125% requested (5.00) · 0m still schedulable',
    });
  });

  it('with two clusters the top pods name their cluster before the namespace', () => {
    const container = panel({
      'arn:aws:eks:eu-west-1:1:cluster/prod': report([node('n1')], [pod('api', 0.5)]),
      dev: report([node('n2')], [pod('web', 0.1)]),
    });
    expect([...container.querySelectorAll('.top-name .muted')].map((span) => span.textContent)).toEqual([
      'prod · web',
      'dev · web',
    ]);
  });

  it.each([
    {
      description: 'without metrics: allocatable only, and top pods need metrics-server',
      measured: false,
      top: 'Needs metrics-server.',
    },
    { description: 'measured but no pod sampled yet', measured: true, top: 'Measuring…' },
  ])('$description', ({ measured, top }) => {
    const n = measured ? node('n1') : node('n1', { cpu: null, mem: null });
    const container = panel({ a: report([n]) });
    const [cpu, , pods] = cards(container);
    expect(cpu.head).toBe(measured ? 'CPU25%used · 1.00 of 4.00' : 'CPU4.00 allocatable');
    expect(cpu.bars).toEqual(measured ? ['usage-bar wide=25%', 'usage-bar wide req=50%'] : ['usage-bar wide req=50%']);
    expect(container.querySelector('.cap-card:nth-child(3) > .small.muted')?.textContent).toBe(top);
    expect(pods.head).toBe('Top pods by CPU');
  });

  it('memory without capacity shows no share rather than a division by zero', () => {
    const container = panel({ a: report([node('n1', { memAllocatable: 0 })]) });
    const memory = cards(container)[1];
    expect(memory).toEqual({
      head: 'Memory–used · 2.0 Gi of 0 Mi',
      bars: ['usage-bar wide=empty', 'usage-bar wide req=empty'],
      line: '– requested (4.0 Gi) · 0 Mi still schedulable',
    });
    expect(container.textContent).not.toMatch(/NaN|Infinity/);
  });

  it.each<{ description: string; reports: Reports }>([
    { description: 'no reports', reports: {} },
    { description: 'nodes without allocatable CPU', reports: { a: report([node('n1', { cpuAllocatable: 0 })]) } },
    { description: 'a cluster without nodes', reports: { a: report([]) } },
  ])('shows nothing for $description', ({ reports }) => {
    expect(panel(reports).innerHTML).toBe('');
  });
});
