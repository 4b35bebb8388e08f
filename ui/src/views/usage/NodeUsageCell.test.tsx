import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { NodeUsageEntry } from '../../bridge/types';
import { NodeUsageCell } from './NodeUsageCell';

afterEach(cleanup);

const GiB = 1024 ** 3;
const node = (extra: Partial<NodeUsageEntry>): NodeUsageEntry => ({
  name: 'n1',
  cpu: 1,
  mem: 4 * GiB,
  cpuAllocatable: 4,
  memAllocatable: 16 * GiB,
  cpuRequested: 2,
  memRequested: 8 * GiB,
  pods: 3,
  ...extra,
});

// The head's two parts, the right part's class, the title, and the fill of the usage and request bars (null: no
// inner span).
function shown(cell: HTMLElement) {
  const [left, right] = cell.querySelectorAll('.node-usage-head > span');
  const fill = (selector: string) =>
    (cell.querySelector(`${selector} > span`) as HTMLElement | null)?.style.width ?? null;
  return {
    head: left.textContent,
    right: right.textContent,
    rightClass: right.className,
    title: cell.title,
    used: fill('.usage-bar.thin:not(.req)'),
    requested: fill('.usage-bar.thin.req'),
  };
}

describe('NodeUsageCell', () => {
  it.each([
    {
      description: 'CPU in use: the request share on the right',
      header: 'CPU' as const,
      n: node({}),
      want: {
        head: '1.00 / 4.00',
        right: '50% req',
        rightClass: 'muted',
        title: '1.00 used · 2.00 requested · 4.00 allocatable',
        used: '25%',
        requested: '50%',
      },
    },
    {
      description: 'at 85% of allocatable: hot',
      header: 'CPU' as const,
      n: node({ cpu: 3.4 }),
      want: {
        head: '3.40 / 4.00',
        right: '⚠ 85%',
        rightClass: 'hot',
        title: '3.40 used · 2.00 requested · 4.00 allocatable',
        used: '85%',
        requested: '50%',
      },
    },
    {
      description: 'at 84%: not hot, the request share instead',
      header: 'CPU' as const,
      n: node({ cpu: 3.36 }),
      want: {
        head: '3.36 / 4.00',
        right: '50% req',
        rightClass: 'muted',
        title: '3.36 used · 2.00 requested · 4.00 allocatable',
        used: '84%',
        requested: '50%',
      },
    },
    {
      description: 'memory reads its own figures',
      header: 'Memory' as const,
      n: node({}),
      want: {
        head: '4.0 Gi / 16.0 Gi',
        right: '50% req',
        rightClass: 'muted',
        title: '4.0 Gi used · 8.0 Gi requested · 16.0 Gi allocatable',
        used: '25%',
        requested: '50%',
      },
    },
    {
      description: 'unmeasured (no metrics): an en dash, an empty usage bar',
      header: 'CPU' as const,
      n: node({ cpu: null, mem: null }),
      want: {
        head: '– / 4.00',
        right: '50% req',
        rightClass: 'muted',
        title: '2.00 requested · 4.00 allocatable',
        used: null,
        requested: '50%',
      },
    },
    {
      description: 'over-requested: the request bar is full, the share says how far',
      header: 'CPU' as const,
      n: node({ cpuRequested: 6 }),
      want: {
        head: '1.00 / 4.00',
        right: '150% req',
        rightClass: 'muted',
        title: '1.00 used · 6.00 requested · 4.00 allocatable',
        used: '25%',
        requested: '100%',
      },
    },
    {
      description: 'no allocatable capacity: no share, no bars, never hot',
      header: 'CPU' as const,
      n: node({ cpu: 2, cpuAllocatable: 0 }),
      want: {
        head: '2.00 / 0m',
        right: '– req',
        rightClass: 'muted',
        title: '2.00 used · 2.00 requested · 0m allocatable',
        used: null,
        requested: null,
      },
    },
    {
      description: 'figures the core could not give as numbers count as 0',
      header: 'Memory' as const,
      n: node({ memAllocatable: null, memRequested: null }),
      want: {
        head: '4.0 Gi / 0 Mi',
        right: '– req',
        rightClass: 'muted',
        title: '4.0 Gi used · 0 Mi requested · 0 Mi allocatable',
        used: null,
        requested: null,
      },
    },
  ])('$description', ({ header, n, want }) => {
    const { container } = render(<NodeUsageCell header={header} n={n} />);
    expect(shown(container.querySelector('.node-usage') as HTMLElement)).toEqual(want);
  });
});
