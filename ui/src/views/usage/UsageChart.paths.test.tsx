// How often a chart builds its paths: a 24-hour window holds over a thousand samples, and the pointer moves many
// times a second, so hovering must only move the cross, the dot and the tip.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UsageSample } from '../../bridge/types';
import { chartPaths, pickCpu } from './chartGeometry';
import { installFakeResizeObserver, resizeTo } from '../../testing/fakeResizeObserver';
import { formatCpu } from './format';
import { UsageChart } from './UsageChart';

vi.mock('./chartGeometry', async (actual) => {
  const geometry = await actual<typeof import('./chartGeometry')>();
  return { ...geometry, chartPaths: vi.fn(geometry.chartPaths) };
});

const start = Date.UTC(2026, 0, 5, 9, 0, 0);
const now = start + 3_600_000;
const samples: UsageSample[] = Array.from({ length: 240 }, (_, i) => ({
  t: start + i * 15_000,
  cpu: 0.1 + (i % 7) / 100,
  mem: 0,
}));

beforeEach(() => {
  installFakeResizeObserver();
  vi.mocked(chartPaths).mockClear();
});
afterEach(cleanup);

const chart = (props: { samples?: UsageSample[]; now?: number; limit?: number | null }) => (
  <UsageChart
    title="CPU"
    samples={props.samples ?? samples}
    pick={pickCpu}
    request={0.1}
    limit={props.limit ?? null}
    fmt={formatCpu}
    unit={1000}
    range={3600}
    now={props.now ?? now}
  />
);

describe('UsageChart paths', () => {
  it('are built once for hovering and a re-render with the same figures', () => {
    const { rerender } = render(chart({}));
    expect(chartPaths).toHaveBeenCalledTimes(1);
    const svg = document.querySelector('.uc-plot svg')!;
    for (const x of [100, 200, 300, 400]) fireEvent.pointerMove(svg, { clientX: x });
    fireEvent.pointerLeave(svg);
    rerender(chart({}));
    expect(chartPaths).toHaveBeenCalledTimes(1);
  });

  it.each([
    { change: 'new samples', next: () => chart({ samples: [...samples] }) },
    { change: 'a later window', next: () => chart({ now: now + 15_000 }) },
    { change: 'a new axis maximum', next: () => chart({ limit: 2 }) },
  ])('are built again for $change', ({ next }) => {
    const { rerender } = render(chart({}));
    rerender(next());
    expect(chartPaths).toHaveBeenCalledTimes(2);
  });

  it('are built again for a new width', () => {
    render(chart({}));
    act(() => resizeTo(document.querySelector('.uc-plot')!, 700));
    expect(chartPaths).toHaveBeenCalledTimes(2);
  });
});
