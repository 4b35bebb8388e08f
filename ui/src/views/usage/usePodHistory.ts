import { useEffect, useState } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import type { ObjRef, PodHistoryReport } from '../../bridge/types';
import { useUi } from '../../store';
import { startPolling, usagePollMs } from './poll';

export interface History {
  report: PodHistoryReport | null;
  error: string | null;
  // When the shown report was answered: the right edge of the charts.
  now: number;
}

// The pod's history over `seconds`, asked at once and then every period. Answers for an object or range no longer
// shown are dropped; the last report stays until a newer one arrives, so a range change does not blank the charts.
export function usePodHistory(objRef: ObjRef, seconds: number): History {
  const periodMs = useUi((state) => state.historyPollMs) ?? usagePollMs;
  const [history, setHistory] = useState<History>({ report: null, error: null, now: Date.now() });
  const { context, namespace, name } = objRef;
  useEffect(
    () =>
      startPolling(periodMs, (live) => {
        api.podHistory(context, namespace ?? '', name, seconds).then(
          (report) => live() && setHistory({ report, error: null, now: Date.now() }),
          (failure: unknown) => live() && setHistory((last) => ({ ...last, error: errorText(failure) })),
        );
      }),
    [context, namespace, name, seconds, periodMs],
  );
  return history;
}
