import { useEffect, useState } from 'react';

// The current time in ms since the epoch, refreshed every `intervalMs` while the component is mounted: ages in
// tables, cards and panels re-render through it.
export function useNow(intervalMs = 5_000): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}
