// How long the steps of a live table's update take, for the benchmarks in the real window: a page that sets
// `window.__qmTimings` receives each step's name, duration and result; without it nothing is measured or kept.
declare global {
  interface Window {
    __qmTimings?: (step: string, ms: number, result?: unknown) => void;
  }
}

export function timed<T>(step: string, work: () => T): T {
  const sink = typeof window === 'undefined' ? undefined : window.__qmTimings;
  if (!sink) return work();
  const started = performance.now();
  const result = work();
  sink(step, performance.now() - started, result);
  return result;
}

// The start of a step that ends later (a render that ends with its commit): the end reports it.
export function stepStart(): number | null {
  return typeof window !== 'undefined' && window.__qmTimings ? performance.now() : null;
}

export function stepEnd(step: string, started: number | null): void {
  if (started !== null) window.__qmTimings?.(step, performance.now() - started);
}
