// What the capacity panel shows of the node reports: the sums over every node of every shown cluster, and the
// busiest pods among them. Pure, so the panel sums only when the reports change.
import type { NodeReports } from './useNodeUsage';
import type { TopPod } from '../../bridge/types';

export interface ResourceTotals {
  used: number;
  requested: number;
  allocatable: number;
}

export interface CapacityTotals {
  cpu: ResourceTotals;
  mem: ResourceTotals;
  // Whether any node reported its usage; without that the used sums mean nothing.
  measured: boolean;
}

export function capacityTotals(reports: NodeReports): CapacityTotals {
  const totals: CapacityTotals = {
    cpu: { used: 0, requested: 0, allocatable: 0 },
    mem: { used: 0, requested: 0, allocatable: 0 },
    measured: false,
  };
  for (const report of Object.values(reports)) {
    for (const node of report.nodes) {
      totals.cpu.allocatable += node.cpuAllocatable ?? 0;
      totals.mem.allocatable += node.memAllocatable ?? 0;
      totals.cpu.requested += node.cpuRequested ?? 0;
      totals.mem.requested += node.memRequested ?? 0;
      if (node.cpu === null) continue;
      totals.cpu.used += node.cpu;
      totals.mem.used += node.mem ?? 0;
      totals.measured = true;
    }
  }
  return totals;
}

export interface ShownTopPod {
  context: string;
  pod: TopPod;
}

export const topPodCount = 5;

// The busiest pods of all clusters by CPU; equal ones keep the order of the reports.
export function topPods(reports: NodeReports): ShownTopPod[] {
  return Object.entries(reports)
    .flatMap(([context, report]) => report.top.map((pod) => ({ context, pod })))
    .sort((a, b) => (b.pod.cpu ?? 0) - (a.pod.cpu ?? 0))
    .slice(0, topPodCount);
}
