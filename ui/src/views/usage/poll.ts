// The usage views refresh their figures on one period: the core's usage history grows only from the samples these
// polls cause, so the period is also the history's resolution.
export const usagePollMs = 15_000;

// Runs `round` at once and then every `periodMs` until the returned stop is called. `round` is handed a test that
// stays true only while this run is going, so that answers arriving after the stop can be dropped.
export function startPolling(periodMs: number, round: (live: () => boolean) => void): () => void {
  let running = true;
  const live = () => running;
  round(live);
  const timer = setInterval(() => round(live), periodMs);
  return () => {
    running = false;
    clearInterval(timer);
  };
}

// The entries of `map` whose keys are in `keys`; the same object when none is dropped, so that a caller keeping
// it in state does not render again for nothing.
export function keepOnly<T>(map: Readonly<Record<string, T>>, keys: readonly string[]): Record<string, T> {
  const wanted = new Set(keys);
  const kept = Object.entries(map).filter(([key]) => wanted.has(key));
  return kept.length === Object.keys(map).length ? (map as Record<string, T>) : Object.fromEntries(kept);
}
