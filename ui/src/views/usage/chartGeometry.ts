// The geometry of a usage chart: its scale, where a sample lands, and the SVG paths of the line and the area under
// it. Plain functions, so the chart only draws what they give.
import type { UsageSample } from '../../bridge/types';

export const chartHeight = 170;
export const margin = { left: 52, right: 10, top: 12, bottom: 22 } as const;
export const minChartWidth = 240;
export const unmeasuredChartWidth = 520;
// A longer pause between two samples means nobody was sampling the pod; the line is broken there, not bridged.
export const gapMs = 120_000;

const plotTop = margin.top;
export const plotBottom = chartHeight - margin.bottom;
const plotHeight = plotBottom - plotTop;

export type Pick = (sample: UsageSample) => number | null;
export const pickCpu: Pick = (sample) => sample.cpu;
export const pickMem: Pick = (sample) => sample.mem;

export interface Point {
  t: number;
  v: number;
}

// The samples that carry a value; one the core could not represent is left out rather than drawn as 0.
export const pointsOf = (samples: readonly UsageSample[], pick: Pick): Point[] =>
  samples.flatMap((sample) => {
    const v = pick(sample);
    return typeof v === 'number' && Number.isFinite(v) ? [{ t: sample.t, v }] : [];
  });

// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is at least x; 1 for nothing to show.
export function niceCeiling(x: number): number {
  if (!(x > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(x));
  return [1, 2, 2.5, 5].map((step) => step * power).find((candidate) => candidate >= x) ?? 10 * power;
}

// The top of the scale: 10 % above the highest of the peak, the limit and the request, rounded up to a whole step
// of the unit (millicores, mebibytes) so that the tick labels read well.
export function axisMax(peak: number, limit: number | null, request: number | null, unit: number): number {
  const highest = Math.max(peak, limit ?? 0, request ?? 0);
  return niceCeiling(highest * 1.1 * unit) / unit;
}

export const ticksOf = (max: number) => [0, max / 2, max];

export interface Frame {
  width: number;
  start: number;
  rangeMs: number;
  max: number;
}

export const xOf = ({ width, start, rangeMs }: Frame, t: number) =>
  margin.left + ((t - start) / rangeMs) * (width - margin.left - margin.right);

export const yOf = ({ max }: Frame, value: number) => plotBottom - (value / max) * plotHeight;

const fixed = (n: number) => n.toFixed(1);

// Runs of points with no pause over `gapMs` between neighbours.
export function runsOf(points: readonly Point[]): Point[][] {
  const runs: Point[][] = [];
  let previous: Point | undefined;
  for (const point of points) {
    if (!previous || point.t - previous.t > gapMs) runs.push([]);
    runs[runs.length - 1].push(point);
    previous = point;
  }
  return runs;
}

// The line through every run, and the closed area under each; runs follow one another without a separator.
export function chartPaths(points: readonly Point[], frame: Frame): { line: string; area: string } {
  let line = '';
  let area = '';
  for (const run of runsOf(points)) {
    const xy = run.map((point) => `${fixed(xOf(frame, point.t))} ${fixed(yOf(frame, point.v))}`);
    const firstX = fixed(xOf(frame, run[0].t));
    const lastX = fixed(xOf(frame, run[run.length - 1].t));
    line += `M${xy.join(' L')}`;
    area += `M${firstX} ${plotBottom} L${xy.join(' L')} L${lastX} ${plotBottom} Z`;
  }
  return { line, area };
}

// "−15 min", "−1 h", "−24 h": how far back the chart reaches.
export const rangeText = (seconds: number) =>
  seconds >= 3600 ? `\u2212${seconds / 3600} h` : `\u2212${seconds / 60} min`;

// The index of the point nearest in time to t, the earlier on a tie; points are in time order.
export function nearestIndex(points: readonly Point[], t: number): number | null {
  if (points.length === 0) return null;
  let low = 0;
  let high = points.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (points[middle].t < t) low = middle + 1;
    else high = middle;
  }
  if (low > 0 && t - points[low - 1].t <= points[low].t - t) return low - 1;
  return low;
}
