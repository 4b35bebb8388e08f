import { useEffect, useMemo, useState } from 'react';
import { api } from '../../bridge/api';
import type { NodeUsageReport } from '../../bridge/types';
import { keepOnly, startPolling, usagePollMs } from './poll';

export type NodeReports = Readonly<Record<string, NodeUsageReport>>;

// The last node report of every context, refreshed every 15 s while `enabled` (the table shows nodes). A failed
// answer keeps the context's previous report; the reports of contexts that left the list are dropped.
export function useNodeUsage(contexts: readonly string[], enabled: boolean): NodeReports {
  const [reports, setReports] = useState<NodeReports>({});
  const listKey = contexts.join('\0');

  useEffect(() => {
    if (!enabled) return;
    const list = listKey === '' ? [] : listKey.split('\0');
    setReports((current) => keepOnly(current, list));
    return startPolling(usagePollMs, (live) => {
      for (const context of list) {
        api.nodeUsage(context).then(
          (report) => {
            if (live()) setReports((current) => ({ ...current, [context]: report }));
          },
          // The capacity view keeps showing the last answer; the next poll asks again.
          () => {},
        );
      }
    });
  }, [listKey, enabled]);

  // Between a change of the list and the effect above, the reports of removed contexts must not be shown.
  return useMemo(() => keepOnly(reports, listKey === '' ? [] : listKey.split('\0')), [reports, listKey]);
}
