// The live rows of one kind across the given clusters. The streams restart only when what is watched changes: the
// clusters, the kind's API path, the namespace or a selector text; new arrays or records with the same content on
// every render keep them running.
import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../bridge/api';
import type { KindRef, Selectors } from '../bridge/types';
import { emptyWatchState, WatchRun, type StreamClient, type WatchState } from './watchRun';

export type { LiveRow, WatchState } from './watchRun';

export function restartKey(
  contexts: readonly string[],
  kind: KindRef | undefined | null,
  namespace: string,
  options: Selectors,
): string {
  const kindPath = kind ? `${kind.group}/${kind.version}/${kind.plural}` : '';
  return [contexts.join('\0'), kindPath, namespace, options.fieldSelector ?? '', options.labelSelector ?? ''].join(
    '\n',
  );
}

export function useWatch(
  contexts: readonly string[],
  kind: KindRef | undefined | null,
  namespace: string,
  options: Selectors = {},
  client: StreamClient = api,
): WatchState {
  const key = restartKey(contexts, kind, namespace, options);
  // The published state remembers the run it belongs to, so that a new key shows the empty state in the very render
  // that changed it, not one render later.
  const [published, setPublished] = useState(() => ({ key, state: emptyWatchState() }));
  const inputs = useRef({ contexts, kind, namespace, options, client });
  inputs.current = { contexts, kind, namespace, options, client };

  useEffect(() => {
    const { contexts, kind, namespace, options, client } = inputs.current;
    setPublished({ key, state: emptyWatchState() });
    if (!kind || contexts.length === 0) return;
    const run = new WatchRun(
      { contexts: [...contexts], kind, namespace, options: { ...options } },
      (state) => setPublished({ key, state }),
      client,
    );
    run.start();
    return () => run.stop();
  }, [key]);

  // Renders between a key change and its effect all see the same empty state.
  const empty = useMemo(() => emptyWatchState(), [key]);
  return published.key === key ? published.state : empty;
}
