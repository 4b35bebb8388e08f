import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { UsageSample } from '../../bridge/types';
import { pickCpu, pickMem } from './chartGeometry';
import { installFakeResizeObserver, resizeTo } from '../../testing/fakeResizeObserver';
import { formatCpu, formatMemory } from './format';
import { UsageChart, type UsageChartProps } from './UsageChart';

const MiB = 1_048_576;
const start = Date.UTC(2026, 0, 5, 9, 0, 0);
const now = start + 3_600_000;
const at = (offsetMs: number, cpu: number | null, mem: number | null = 0): UsageSample => ({
  t: start + offsetMs,
  cpu,
  mem,
});

beforeEach(installFakeResizeObserver);
afterEach(cleanup);

const cpuChart = (props: Partial<UsageChartProps>) =>
  render(
    <UsageChart
      title="CPU"
      samples={[]}
      pick={pickCpu}
      request={0}
      limit={null}
      fmt={formatCpu}
      unit={1000}
      range={3600}
      now={now}
      {...props}
    />,
  );
const memChart = (props: Partial<UsageChartProps>) =>
  render(
    <UsageChart
      title="Memory"
      samples={[]}
      pick={pickMem}
      request={0}
      limit={null}
      fmt={formatMemory}
      unit={1 / MiB}
      range={3600}
      now={now}
      {...props}
    />,
  );

const q = (selector: string) => document.querySelector(selector);
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
const attr = (selector: string, name: string) => q(selector)?.getAttribute(name);
const svg = () => q('.uc-plot svg') as SVGSVGElement;

describe('UsageChart head and scale', () => {
  it('without samples says it is collecting, draws nothing and scales to 1m', () => {
    cpuChart({});
    expect(texts('.uc-head > *')).toEqual(['CPU', 'Collecting samples…']);
    expect(attr('.uc-line', 'd')).toBe('');
    expect(attr('.uc-area', 'd')).toBe('');
    expect(q('.uc-empty')).toBeNull();
    expect(texts('.uc-axis')).toEqual(['0m', '1m', '1m', '\u22121 h', 'now']);
    expect(svg().getAttribute('aria-label')).toBe('CPU over the last 1 h');
    expect([svg().getAttribute('width'), svg().getAttribute('height')]).toEqual(['520', '170']);
  });

  it.each([
    {
      case: 'against the limit',
      render: () => cpuChart({ samples: [at(0, 0.2), at(15_000, 0.3)], limit: 0.5, request: 0.25 }),
      head: ['CPU', '300m', '60% of limit', 'peak 300m'],
      label: 'CPU over the last 1 h, now 300m, limit 500m',
    },
    {
      case: 'against the request without a limit, above 100%',
      render: () => cpuChart({ samples: [at(0, 0.4), at(15_000, 0.3)], request: 0.2 }),
      head: ['CPU', '300m', '150% of request', 'peak 400m'],
      label: 'CPU over the last 1 h, now 300m',
    },
    {
      case: 'neither request nor limit',
      render: () => cpuChart({ samples: [at(0, 0.3), at(15_000, 0.3)] }),
      head: ['CPU', '300m', 'no request or limit', 'peak 300m'],
      label: 'CPU over the last 1 h, now 300m',
    },
    {
      case: 'memory over 15 minutes against its limit',
      render: () =>
        memChart({ samples: [at(0, 0, 256 * MiB), at(15_000, 0, 200 * MiB)], limit: 400 * MiB, range: 900 }),
      head: ['Memory', '200 Mi', '50% of limit', 'peak 256 Mi'],
      label: 'Memory over the last 15 min, now 200 Mi, limit 400 Mi',
    },
  ])('$case', ({ render: draw, head, label }) => {
    draw();
    expect(texts('.uc-head > *')).toEqual(head);
    expect(svg().getAttribute('aria-label')).toBe(label);
  });

  it.each([
    { case: 'peak 0.23 cores', render: () => cpuChart({ samples: [at(0, 0.23)] }), ticks: ['0m', '250m', '500m'] },
    { case: 'all-zero memory', render: () => memChart({ samples: [at(0, 0, 0)] }), ticks: ['0 Mi', '1 Mi', '1 Mi'] },
    {
      case: 'a limit of 2 Gi with its headroom',
      render: () => memChart({ samples: [at(0, 0, MiB)], limit: 2048 * MiB }),
      ticks: ['0 Mi', '1.2 Gi', '2.4 Gi'],
    },
  ])('labels its ticks: $case', ({ render: draw, ticks }) => {
    draw();
    expect(texts('.uc-axis').slice(0, 3)).toEqual(ticks);
  });
});

describe('UsageChart reference lines, notes and warning', () => {
  it('draws the request dashed and the limit strong, each labelled at the right edge', () => {
    cpuChart({ samples: [at(0, 0.2)], limit: 0.5, request: 0.25 });
    // The scale tops at 1 core: the request sits at y 114, the limit at y 80.
    const req = q('.uc-ref.req')!;
    const lim = q('.uc-ref.lim')!;
    expect([req.getAttribute('y1'), req.getAttribute('y2'), req.getAttribute('x1'), req.getAttribute('x2')]).toEqual([
      '114',
      '114',
      '52',
      '510',
    ]);
    expect([lim.getAttribute('y1'), lim.getAttribute('y2')]).toEqual(['80', '80']);
    const labels = [...document.querySelectorAll('.uc-ref-label')];
    expect(labels.map((label) => [label.getAttribute('class'), label.textContent, label.getAttribute('y')])).toEqual([
      ['uc-ref-label', 'request 250m', '109'],
      ['uc-ref-label strong', 'limit 500m', '75'],
    ]);
  });

  it.each([
    { case: 'a limit and request of 0 count as none', limit: 0, request: 0 },
    { case: 'no limit and no request', limit: null, request: 0 },
  ])('draws no reference line for $case', ({ limit, request }) => {
    cpuChart({ samples: [at(0, 0.2)], limit, request });
    expect(q('.uc-ref')).toBeNull();
    expect(q('.uc-ref-label')).toBeNull();
  });

  it('says the chart fills in while it holds one sample, and stops saying so at two', () => {
    const { rerender } = cpuChart({ samples: [at(0, 0.2)] });
    expect(q('.uc-empty')?.textContent).toBe('The chart fills in as samples arrive, every 15 s.');
    expect(q('.uc-empty')?.className).toBe('uc-empty muted small');
    rerender(
      <UsageChart
        title="CPU"
        samples={[at(0, 0.2), at(15_000, 0.2)]}
        pick={pickCpu}
        request={0}
        limit={null}
        fmt={formatCpu}
        unit={1000}
        range={3600}
        now={now}
      />,
    );
    expect(q('.uc-empty')).toBeNull();
    expect(attr('.uc-line', 'd')).toMatch(/^M\S+ \S+ L\S+ \S+$/);
  });

  it.each([
    {
      case: 'at 95% of its CPU limit',
      chart: () => cpuChart({ samples: [at(0, 0.95)], limit: 1, request: 0.5 }),
      warning: ' Using 95% of its cpu limit',
    },
    {
      case: 'at exactly 90% of its memory limit',
      chart: () => memChart({ samples: [at(0, 0, 90 * MiB)], limit: 100 * MiB }),
      warning: ' Using 90% of its memory limit',
    },
    { case: 'at 89% of its limit', chart: () => cpuChart({ samples: [at(0, 0.89)], limit: 1 }), warning: null },
    {
      case: 'at 190% of its request without a limit',
      chart: () => cpuChart({ samples: [at(0, 0.95)], request: 0.5 }),
      warning: null,
    },
  ])('warns $case only when near the limit', ({ chart, warning }) => {
    chart();
    expect(q('.uc-warn')?.textContent ?? null).toBe(warning);
    if (warning) expect(q('.uc-warn svg')?.getAttribute('width')).toBe('12');
  });
});

describe('UsageChart hover and width', () => {
  // Samples at the start, the middle and the end of the hour; the scale tops at 2 cores.
  const samples = [at(0, 0.2), at(1_800_000, 0.5), at(3_600_000, 0.95)];

  it('marks the sample nearest the pointer with a cross, a dot and a tip, and clears them on leaving', () => {
    cpuChart({ samples, limit: 1, request: 0.5 });
    fireEvent.pointerMove(svg(), { clientX: 290 });
    expect(['x1', 'x2', 'y1', 'y2'].map((name) => attr('.uc-cross', name))).toEqual(['281', '281', '12', '148']);
    expect(['cx', 'cy', 'r'].map((name) => attr('.uc-dot', name))).toEqual(['281', '114', '5']);
    const tip = q('.uc-tip') as HTMLElement;
    expect(tip.style.left).toBe('293px');
    expect([...tip.children].map((child) => child.textContent)).toEqual([
      new Date(start + 1_800_000).toLocaleTimeString(),
      '500m',
      '50% of limit · 100% of request',
    ]);

    // Near the right edge the tip stays inside the plot.
    fireEvent.pointerMove(svg(), { clientX: 505 });
    expect(attr('.uc-cross', 'x1')).toBe('510');
    expect((q('.uc-tip') as HTMLElement).style.left).toBe('350px');

    fireEvent.pointerLeave(svg());
    expect(q('.uc-cross')).toBeNull();
    expect(q('.uc-dot')).toBeNull();
    expect(q('.uc-tip')).toBeNull();
  });

  it.each([
    { case: 'a request only', limit: null, request: 0.25, lines: ['200% of request'] },
    { case: 'neither', limit: null, request: 0, lines: [] },
  ])('gives the tip the reference it has: $case', ({ limit, request, lines }) => {
    cpuChart({ samples, limit, request });
    fireEvent.pointerMove(svg(), { clientX: 285 });
    expect([...q('.uc-tip')!.children].map((child) => child.textContent).slice(2)).toEqual(lines);
  });

  it('follows the width of its plot, never narrower than 240 px', () => {
    cpuChart({ samples });
    const plot = q('.uc-plot')!;
    act(() => resizeTo(plot, 800));
    expect(svg().getAttribute('width')).toBe('800');
    expect(attr('.uc-grid', 'x2')).toBe('790');
    expect(attr('.uc-line', 'd')).toMatch(/M790.0 83.4$/);
    act(() => resizeTo(plot, 100));
    expect(svg().getAttribute('width')).toBe('240');
    expect(attr('.uc-line', 'd')).toMatch(/M230.0 83.4$/);
  });
});
