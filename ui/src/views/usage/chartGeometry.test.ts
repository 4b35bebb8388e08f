import { describe, expect, it } from 'vitest';
import {
  axisMax,
  chartPaths,
  nearestIndex,
  niceCeiling,
  pickCpu,
  pointsOf,
  rangeText,
  ticksOf,
  type Frame,
  type Point,
} from './chartGeometry';

const MiB = 1_048_576;

describe('niceCeiling', () => {
  it.each([
    [0, 1],
    [-3, 1],
    [Number.NaN, 1],
    [1, 1],
    [1.1, 2],
    [2, 2],
    [2.01, 2.5],
    [2.5, 2.5],
    [2.6, 5],
    [5.5, 10],
    [253, 500],
    [1000, 1000],
    [1001, 2000],
    [0.03, 0.05],
    [0.011, 0.02],
  ])('of %s is %s', (x, ceiling) => expect(niceCeiling(x)).toBeCloseTo(ceiling, 12));
});

describe('the axis maximum and its ticks', () => {
  it.each([
    {
      case: 'all-zero CPU, no request or limit: 1 millicore',
      peak: 0,
      limit: null,
      request: 0,
      unit: 1000,
      max: 0.001,
    },
    { case: 'all-zero memory, no request or limit: 1 MiB', peak: 0, limit: null, request: 0, unit: 1 / MiB, max: MiB },
    { case: 'peak 0.23 cores', peak: 0.23, limit: null, request: 0, unit: 1000, max: 0.5 },
    { case: 'a limit above the peak sets the scale', peak: 0.1, limit: 0.5, request: 0.2, unit: 1000, max: 1 },
    { case: 'a request above the peak sets the scale', peak: 0.1, limit: null, request: 0.4, unit: 1000, max: 0.5 },
    { case: 'memory limit 512 Mi', peak: 300 * MiB, limit: 512 * MiB, request: 0, unit: 1 / MiB, max: 1000 * MiB },
  ])('$case', ({ peak, limit, request, unit, max }) => {
    const top = axisMax(peak, limit, request, unit);
    expect(top).toBeCloseTo(max, 9);
    const ticks = ticksOf(top);
    expect(ticks[0]).toBe(0);
    expect(ticks[1]).toBeCloseTo(max / 2, 9);
    expect(ticks[2]).toBe(top);
  });
});

describe('chartPaths', () => {
  // 520 px wide: the plot spans x 52 to 510 (458 px) over one hour; the scale tops at 1 core.
  const frame: Frame = { width: 520, start: 0, rangeMs: 3_600_000, max: 1 };
  const at = (t: number, v: number): Point => ({ t, v });

  it.each([
    { case: 'no samples draw nothing', points: [], line: '', area: '' },
    {
      case: 'one sample is a run of one point',
      points: [at(0, 0.5)],
      line: 'M52.0 80.0',
      area: 'M52.0 148 L52.0 80.0 L52.0 148 Z',
    },
    {
      case: 'samples a minute apart are one run',
      points: [at(0, 0.5), at(60_000, 0.25), at(120_000, 1)],
      line: 'M52.0 80.0 L59.6 114.0 L67.3 12.0',
      area: 'M52.0 148 L52.0 80.0 L59.6 114.0 L67.3 12.0 L67.3 148 Z',
    },
    {
      case: 'a pause of exactly 120 s does not break the line',
      points: [at(0, 0.5), at(120_000, 0.5)],
      line: 'M52.0 80.0 L67.3 80.0',
      area: 'M52.0 148 L52.0 80.0 L67.3 80.0 L67.3 148 Z',
    },
    {
      case: 'a gap of three minutes draws two runs of line and area',
      points: [at(0, 0.5), at(15_000, 0.5), at(195_000, 0.25), at(210_000, 0)],
      line: 'M52.0 80.0 L53.9 80.0M76.8 114.0 L78.7 148.0',
      area: 'M52.0 148 L52.0 80.0 L53.9 80.0 L53.9 148 ZM76.8 148 L76.8 114.0 L78.7 148.0 L78.7 148 Z',
    },
  ])('$case', ({ points, line, area }) => {
    expect(chartPaths(points, frame)).toEqual({ line, area });
  });

  it('follows the window start and the width', () => {
    const points = [at(1_800_000, 0.5)];
    expect(chartPaths(points, frame).line).toBe('M281.0 80.0');
    expect(chartPaths(points, { ...frame, start: 1_800_000 }).line).toBe('M52.0 80.0');
    expect(chartPaths(points, { ...frame, width: 240 }).line).toBe('M141.0 80.0');
  });

  it('leaves out samples without a value instead of drawing them at 0', () => {
    const samples = [
      { t: 0, cpu: 0.5, mem: 1 },
      { t: 15_000, cpu: null, mem: 1 },
      { t: 30_000, cpu: 0.5, mem: 1 },
    ];
    expect(pointsOf(samples, pickCpu)).toEqual([at(0, 0.5), at(30_000, 0.5)]);
  });
});

describe('rangeText', () => {
  it.each([
    [900, '\u221215 min'],
    [3600, '\u22121 h'],
    [21_600, '\u22126 h'],
    [86_400, '\u221224 h'],
  ])('of %s s is %s', (seconds, text) => expect(rangeText(seconds)).toBe(text));
});

describe('nearestIndex', () => {
  const points: Point[] = [0, 15_000, 30_000, 90_000].map((t) => ({ t, v: 1 }));
  it.each([
    { t: -5_000, index: 0 },
    { t: 7_000, index: 0 },
    { t: 7_500, index: 0, why: 'a tie goes to the earlier sample' },
    { t: 8_000, index: 1 },
    { t: 30_000, index: 2 },
    { t: 60_000, index: 2 },
    { t: 61_000, index: 3 },
    { t: 500_000, index: 3 },
  ])('at $t ms is sample $index', ({ t, index }) => expect(nearestIndex(points, t)).toBe(index));

  it('is none without samples', () => expect(nearestIndex([], 0)).toBeNull());
});
