import { uiStore } from '../../store';
import type { UiStore } from '../../store/createUiStore';
import { startPolling, usagePollMs } from './poll';

function sampleEvery(store: UiStore, contexts: readonly string[]): () => void {
  if (contexts.length === 0) return () => {};
  // The store's sample keeps the last figures when one fails; nothing here needs the answer.
  return startPolling(usagePollMs, () => contexts.forEach((context) => void store.getState().sampleUsage(context)));
}

// The frame's "usageSampler" start-up task: keeps the store's pod usage fresh for the selected clusters, whatever
// the view or kind, sampling each at once and every 15 s. A change of the selection restarts the timer, so that a
// newly opened cluster gets its figures at once. Returns the stop.
export function usePodUsageSampler(store: UiStore = uiStore): () => void {
  let shown = store.getState().contexts;
  let stop = sampleEvery(store, shown);
  const unsubscribe = store.subscribe(({ contexts }) => {
    if (contexts === shown || contexts.join('\0') === shown.join('\0')) return;
    shown = contexts;
    stop();
    stop = sampleEvery(store, contexts);
  });
  return () => {
    unsubscribe();
    stop();
  };
}
