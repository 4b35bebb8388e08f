// The usage figures of the table's rows: pods from the store's sampled usage, nodes from the node reports. Pure, so
// the table rebuilds the lookups only when the figures or the clusters change.
import type { NodeUsageEntry, PodUsageEntry } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';
import type { UsageState } from '../../store/state';
import type { NodeReports } from '../usage/useNodeUsage';
import type { UsageLookup } from './visibleRows';

// The whole entries, for the cells; they serve as the sort's figures too.
export interface EntryLookup extends UsageLookup {
  podUsage: (row: LiveRow) => PodUsageEntry | undefined;
  nodeEntry: (row: LiveRow) => NodeUsageEntry | undefined;
}

export interface TableUsage {
  lookup: EntryLookup;
  // Whether the CPU and Memory columns show: some shown cluster has pod metrics, or some node was reported.
  present: boolean;
  // Node rows carry two bars and grow.
  nodes: boolean;
}

// `podUsage` is given only on the pod table, `nodeReports` only on the node table.
export function tableUsage(
  contexts: readonly string[],
  podUsage: Readonly<Record<string, UsageState>> | null,
  nodeReports: NodeReports | null,
): TableUsage {
  const nodeIndex = new Map<string, NodeUsageEntry>();
  for (const [context, report] of Object.entries(nodeReports ?? {})) {
    for (const node of report.nodes) nodeIndex.set(`${context}|${node.name}`, node);
  }
  // Context names come from the user's files: a Map keeps one named like an object's own members harmless.
  const podStates = new Map(Object.entries(podUsage ?? {}));
  const pods = contexts.some((context) => podStates.get(context)?.available === true);
  return {
    lookup: {
      podUsage: (row) => {
        const byKey = podStates.get(row.context)?.byKey;
        const key = `${row.namespace ?? ''}/${row.name}`;
        return byKey && Object.hasOwn(byKey, key) ? byKey[key] : undefined;
      },
      nodeEntry: (row) => nodeIndex.get(`${row.context}|${row.name}`),
    },
    present: pods || nodeIndex.size > 0,
    nodes: nodeIndex.size > 0,
  };
}
