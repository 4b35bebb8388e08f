// A node's use of one resource against its allocatable capacity, with what its pods requested below it.
import type { NodeUsageEntry } from '../../bridge/types';
import { formatCpu, formatMemory, percentText } from './format';
import { UsageBar } from './UsageBar';
import './usage.css';

// Nodes are packed closer to their capacity than pods to their limits, so they turn hot later.
const hotShare = 0.85;

// The column's figures of one node; a capacity or request that the core could not give as a number counts as 0.
function figures(header: 'CPU' | 'Memory', n: NodeUsageEntry) {
  return header === 'CPU'
    ? { used: n.cpu, requested: n.cpuRequested ?? 0, allocatable: n.cpuAllocatable ?? 0, fmt: formatCpu }
    : { used: n.mem, requested: n.memRequested ?? 0, allocatable: n.memAllocatable ?? 0, fmt: formatMemory };
}

export function NodeUsageCell({ header, n }: { header: 'CPU' | 'Memory'; n: NodeUsageEntry }) {
  const { used, requested, allocatable, fmt } = figures(header, n);
  const measured = used !== null && allocatable > 0;
  const hot = measured && used / allocatable >= hotShare;
  const title =
    `${used === null ? '' : `${fmt(used)} used · `}${fmt(requested)} requested · ` + `${fmt(allocatable)} allocatable`;
  return (
    <span className="node-usage" title={title}>
      <span className="node-usage-head">
        <span>{`${used === null ? '–' : fmt(used)} / ${fmt(allocatable)}`}</span>
        {hot ? (
          <span className="hot">{`⚠ ${percentText(used / allocatable)}`}</span>
        ) : (
          <span className="muted">{`${allocatable > 0 ? percentText(requested / allocatable) : '–'} req`}</span>
        )}
      </span>
      <UsageBar variant="thin" ratio={measured ? Math.min(1, used / allocatable) : null} />
      <UsageBar variant="thin req" ratio={allocatable > 0 ? Math.min(1, requested / allocatable) : null} />
    </span>
  );
}
