import { afterEach, describe, expect, it } from 'vitest';
import { stepEnd, stepStart, timed } from './stepTimings';

afterEach(() => {
  delete window.__qmTimings;
});

describe('step timings', () => {
  it('without a reader the work runs and nothing is measured', () => {
    expect(timed('sort', () => 42)).toBe(42);
    expect(stepStart()).toBeNull();
  });

  it('a reader gets each step with its duration and result', () => {
    const seen: [string, number, unknown][] = [];
    window.__qmTimings = (step, ms, result) => seen.push([step, ms, result]);
    expect(timed('publish', () => 3)).toBe(3);
    const started = stepStart();
    expect(started).not.toBeNull();
    stepEnd('commit', started);
    expect(seen.map(([step, , result]) => [step, result])).toEqual([
      ['publish', 3],
      ['commit', undefined],
    ]);
    expect(seen.every(([, ms]) => ms >= 0)).toBe(true);
  });
});
