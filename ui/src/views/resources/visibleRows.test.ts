import { describe, expect, it } from 'vitest';
import type { Health, KindRef } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';
import { filterRows, rowSearchText, sortRows } from '../../testing/visibleRowsOracle';
import {
  cellValue,
  columnIndex,
  narrows,
  nextSort,
  noUsage,
  tableColumns,
  type SortState,
  type UsageFigures,
  type UsageLookup,
} from './visibleRows';

const pods: KindRef = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const nodes: KindRef = { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false };
const podColumns = ['Ready', 'Status', 'Restarts'];
const podIndex = columnIndex(podColumns);

interface RowSpec {
  name: string;
  health?: Health;
  status?: string;
  namespace?: string | null;
  created?: string | null;
  context?: string;
}
const live = ({
  name,
  health = 'ok',
  status = 'Running',
  namespace = 'web',
  created = null,
  context = 'dev',
}: RowSpec): LiveRow => ({
  uid: `${context}-${name}`,
  key: `${context}|${context}-${name}`,
  context,
  name,
  namespace,
  created,
  health,
  cells: ['1/1', status, '0'],
});

// A small cluster with one pod of each kind of trouble.
const fleet: LiveRow[] = [
  live({ name: 'nginx-7f9c', namespace: 'web' }),
  live({ name: 'api-10', health: 'warn', status: 'Pending', namespace: 'backend' }),
  live({ name: 'api-2', health: 'error', status: 'CrashLoopBackOff', namespace: 'backend' }),
  live({ name: 'job-done', health: 'neutral', status: 'Completed', namespace: 'batch' }),
];
const names = (rows: LiveRow[]) => rows.map((row) => row.name);

describe('filterRows', () => {
  const cases: { description: string; filter: string; health?: Health; expected: string[] }[] = [
    { description: 'an empty filter keeps every row', filter: '   ', expected: names(fleet) },
    { description: 'one word matches name, namespace or a cell', filter: 'backend', expected: ['api-10', 'api-2'] },
    { description: 'every word must match, in any field, case ignored', filter: ' API   crash ', expected: ['api-2'] },
    { description: 'status:bad keeps error and warn rows', filter: 'status:bad', expected: ['api-10', 'api-2'] },
    { description: 'is:neutral keeps neutral rows', filter: 'IS:neutral', expected: ['job-done'] },
    { description: 'status:ok keeps healthy rows', filter: 'status:ok', expected: ['nginx-7f9c'] },
    {
      description: 'a health word followed by another word is plain words, then fuzzy on the whole text',
      filter: 'status:bad api',
      expected: [],
    },
    { description: 'an unknown health word is a plain word', filter: 'status:broken', expected: [] },
    {
      description: 'no word match falls back to letters in order in the name',
      filter: 'ngx',
      expected: ['nginx-7f9c'],
    },
    { description: 'the fuzzy fallback takes the whole text, spaces included', filter: 'ngx 9', expected: [] },
    { description: 'the health chip narrows the rows first', filter: '', health: 'warn', expected: ['api-10'] },
    { description: 'chip Warning and is:error leave nothing', filter: 'is:error', health: 'warn', expected: [] },
    { description: 'the fuzzy fallback keeps to the chip', filter: 'ap2', health: 'warn', expected: [] },
  ];
  it.each(cases)('$description', ({ filter, health, expected }) => {
    expect(names(filterRows(fleet, filter, health ?? null))).toEqual(expected);
  });

  it('builds the search text once per row object, and anew for a replacing object', () => {
    const row = live({ name: 'Web-1', namespace: null });
    expect(rowSearchText(row)).toBe('web-1  1/1 running 0');
    expect(rowSearchText(row)).toBe(rowSearchText(row));
    row.cells = ['0/1', 'Failed', '3'];
    // The cache is keyed by the object: the core never changes a row in place, it sends a new one.
    expect(rowSearchText(row)).toBe('web-1  1/1 running 0');
    expect(rowSearchText({ ...row })).toBe('web-1  0/1 failed 3');
  });
});

describe('narrows', () => {
  it.each([
    ['', 'web', true],
    ['w', 'web', true],
    ['web', 'WEB-1', true],
    ['web api', 'api-2 web', true],
    ['web', 'we', false],
    ['web', 'api', false],
    ['web api', 'web', false],
    ['web', '', false],
    ['status:bad', 'status:bad x', false],
    ['is:ok', 'is:ok', false],
  ])('from %j to %j: %s', (before, after, expected) => {
    expect(narrows(before, after)).toBe(expected);
  });
});

describe('sortRows', () => {
  const sort = (rows: LiveRow[], column: string, direction: 1 | -1, usage: UsageLookup = noUsage) =>
    names(sortRows(rows, { column, direction }, podIndex, usage));

  const byCell: { description: string; column: string; direction: 1 | -1; expected: string[] }[] = [
    {
      description: 'Name compares digit runs as numbers',
      column: 'Name',
      direction: 1,
      expected: ['api-2', 'api-10', 'job-done', 'nginx-7f9c'],
    },
    {
      description: 'Name descending',
      column: 'Name',
      direction: -1,
      expected: ['nginx-7f9c', 'job-done', 'api-10', 'api-2'],
    },
    {
      description: 'Status by text',
      column: 'Status',
      direction: 1,
      expected: ['job-done', 'api-2', 'api-10', 'nginx-7f9c'],
    },
    {
      description: 'Namespace ties go by name ascending in either direction',
      column: 'Namespace',
      direction: -1,
      expected: ['nginx-7f9c', 'job-done', 'api-2', 'api-10'],
    },
    {
      description: 'a column this kind lacks orders by name',
      column: 'Roles',
      direction: -1,
      expected: ['api-2', 'api-10', 'job-done', 'nginx-7f9c'],
    },
    {
      description: 'CPU without any usage orders by name',
      column: 'CPU',
      direction: 1,
      expected: ['api-2', 'api-10', 'job-done', 'nginx-7f9c'],
    },
  ];
  it.each(byCell)('$description', ({ column, direction, expected }) => {
    expect(sort(fleet, column, direction)).toEqual(expected);
  });

  it('ignores case and accents, and keeps equal names in their order', () => {
    const rows = [live({ name: 'Éclair' }), live({ name: 'eclair', context: 'b' }), live({ name: 'delta' })];
    expect(sortRows(rows, { column: 'Name', direction: 1 }, podIndex, noUsage).map((r) => r.key)).toEqual([
      'dev|dev-delta',
      'dev|dev-Éclair',
      'b|b-eclair',
    ]);
  });

  it('sorts the Cluster column by display name', () => {
    const rows = [
      live({ name: 'x', context: 'gke_p_z_zeta' }),
      live({ name: 'x', context: 'arn:aws:eks:r:1:cluster/alpha' }),
    ];
    expect(sortRows(rows, { column: 'Cluster', direction: 1 }, podIndex, noUsage).map((r) => r.context)).toEqual([
      'arn:aws:eks:r:1:cluster/alpha',
      'gke_p_z_zeta',
    ]);
  });

  const aged = [
    live({ name: 'old', created: '2026-01-01T00:00:00Z' }),
    live({ name: 'none', created: null }),
    live({ name: 'new', created: '2026-06-01T00:00:00Z' }),
    live({ name: 'garbled', created: 'yesterday' }),
    live({ name: 'new-twin', created: '2026-06-01T00:00:00Z' }),
  ];
  it.each([
    { direction: 1 as const, expected: ['new', 'new-twin', 'old', 'none', 'garbled'] },
    { direction: -1 as const, expected: ['none', 'garbled', 'old', 'new', 'new-twin'] },
  ])(
    'Age direction $direction: newest first, missing or unreadable times the oldest, ties in order',
    ({ direction, expected }) => {
      expect(sort(aged, 'Age', direction)).toEqual(expected);
    },
  );

  const figures: Record<string, UsageFigures> = { a: { cpu: 0.5, mem: 10 }, b: { cpu: 2, mem: 5 } };
  const nodeFigures: Record<string, UsageFigures> = { c: { cpu: null, mem: 7 }, d: { cpu: 1, mem: null } };
  const usage: UsageLookup = {
    podUsage: (row) => figures[row.name],
    nodeEntry: (row) => nodeFigures[row.name],
  };
  const used = ['e', 'd', 'c', 'b', 'a'].map((name) => live({ name }));
  it.each([
    { column: 'CPU', direction: 1 as const, expected: ['b', 'd', 'a', 'c', 'e'] },
    { column: 'CPU', direction: -1 as const, expected: ['c', 'e', 'a', 'd', 'b'] },
    { column: 'Memory', direction: 1 as const, expected: ['a', 'c', 'b', 'd', 'e'] },
  ])(
    '$column direction $direction: largest first, no figure as -1, ties by name',
    ({ column, direction, expected }) => {
      expect(sort(used, column, direction, usage)).toEqual(expected);
    },
  );

  it('does not change the list it was given', () => {
    const rows = [...fleet];
    sortRows(rows, { column: 'Name', direction: -1 }, podIndex, noUsage);
    expect(rows).toEqual(fleet);
  });
});

describe('columns and cells', () => {
  const cases: {
    description: string;
    contextCount: number;
    kind: KindRef;
    namespace: string;
    usage: boolean;
    expected: string[];
  }[] = [
    {
      description: 'one cluster, all namespaces',
      contextCount: 1,
      kind: pods,
      namespace: '',
      usage: false,
      expected: ['Name', 'Namespace', 'Ready', 'Status', 'Restarts', 'Age'],
    },
    {
      description: 'two clusters put Cluster first',
      contextCount: 2,
      kind: pods,
      namespace: '',
      usage: false,
      expected: ['Cluster', 'Name', 'Namespace', 'Ready', 'Status', 'Restarts', 'Age'],
    },
    {
      description: 'a chosen namespace hides the Namespace column',
      contextCount: 1,
      kind: pods,
      namespace: 'web',
      usage: true,
      expected: ['Name', 'Ready', 'Status', 'Restarts', 'CPU', 'Memory', 'Age'],
    },
    {
      description: 'a cluster-scoped kind has no Namespace column',
      contextCount: 1,
      kind: nodes,
      namespace: '',
      usage: false,
      expected: ['Name', 'Ready', 'Status', 'Restarts', 'Age'],
    },
  ];
  it.each(cases)('$description', ({ contextCount, kind, namespace, usage, expected }) => {
    expect(tableColumns({ contextCount, kind, namespace, watchColumns: podColumns, usagePresent: usage })).toEqual(
      expected,
    );
  });

  it.each([
    { title: 'Cluster', expected: 'alpha' },
    { title: 'Name', expected: 'api-2' },
    { title: 'Namespace', expected: '' },
    { title: 'Status', expected: 'CrashLoopBackOff' },
    { title: 'CPU', expected: '' },
    { title: 'Age', expected: '' },
  ])('the $title cell reads "$expected"', ({ title, expected }) => {
    const row = live({
      name: 'api-2',
      status: 'CrashLoopBackOff',
      namespace: null,
      context: 'arn:aws:eks:r:1:cluster/alpha',
    });
    expect(cellValue(row, title, podIndex)).toBe(expected);
  });

  it.each([
    { sort: { column: 'Name', direction: 1 }, click: 'Name', expected: { column: 'Name', direction: -1 } },
    { sort: { column: 'Name', direction: -1 }, click: 'Name', expected: { column: 'Name', direction: 1 } },
    { sort: { column: 'Name', direction: -1 }, click: 'Age', expected: { column: 'Age', direction: 1 } },
  ] as { sort: SortState; click: string; expected: SortState }[])(
    'a click on $click after $sort.column $sort.direction',
    ({ sort, click, expected }) => {
      expect(nextSort(sort, click)).toEqual(expected);
    },
  );
});
