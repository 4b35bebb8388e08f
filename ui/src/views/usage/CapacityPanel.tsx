// The capacity of the shown clusters above the Nodes table: CPU and memory used, requested and allocatable over
// all their nodes, and the pods that use the most CPU.
import { useMemo } from 'react';
import { displayName } from '../../catalog/clusters';
import { capacityTotals, topPods, type ResourceTotals, type ShownTopPod } from './capacity';
import { formatCpu, formatMemory, percentText } from './format';
import { UsageBar } from './UsageBar';
import type { NodeReports } from './useNodeUsage';
import './usage.css';

interface ResourceCardProps {
  title: string;
  totals: ResourceTotals;
  measured: boolean;
  fmt: (amount: number) => string;
}

// Clusters whose nodes report no memory capacity still show their CPU: a share of nothing is written "–".
const share = (part: number, whole: number) => (whole > 0 ? percentText(part / whole) : '–');
const barShare = (part: number, whole: number) => (whole > 0 ? Math.min(1, part / whole) : null);

function ResourceCard({ title, totals: { used, requested, allocatable }, measured, fmt }: ResourceCardProps) {
  return (
    <section className="cap-card">
      <div className="cap-head">
        <h3>{title}</h3>
        {measured ? (
          <>
            <b>{share(used, allocatable)}</b>
            <span className="muted">{`used · ${fmt(used)} of ${fmt(allocatable)}`}</span>
          </>
        ) : (
          <span className="muted">{`${fmt(allocatable)} allocatable`}</span>
        )}
      </div>
      {measured && <UsageBar variant="wide" ratio={barShare(used, allocatable)} />}
      <UsageBar variant="wide req" ratio={barShare(requested, allocatable)} />
      <div className="small muted">
        {`${share(requested, allocatable)} requested (${fmt(requested)}) · ` +
          `${fmt(Math.max(0, allocatable - requested))} still schedulable`}
      </div>
    </section>
  );
}

function TopPodsCard({ pods, measured, many }: { pods: ShownTopPod[]; measured: boolean; many: boolean }) {
  // The busiest pod fills its bar; the others are drawn against it.
  const scale = pods.length > 0 && (pods[0].pod.cpu ?? 0) > 0 ? (pods[0].pod.cpu as number) : 1;
  return (
    <section className="cap-card">
      <h3>Top pods by CPU</h3>
      {pods.length === 0 && <div className="small muted">{measured ? 'Measuring…' : 'Needs metrics-server.'}</div>}
      {pods.map(({ context, pod }) => (
        <div
          key={`${context}\0${pod.namespace}\0${pod.name}`}
          className="top-pod"
          title={`${pod.namespace}/${pod.name}`}
        >
          <span className="top-name">
            {pod.name} <span className="muted">{`${many ? `${displayName(context)} · ` : ''}${pod.namespace}`}</span>
          </span>
          <UsageBar ratio={Math.min(1, (pod.cpu ?? 0) / scale)} />
          <span className="top-val">{formatCpu(pod.cpu ?? 0)}</span>
        </div>
      ))}
    </section>
  );
}

export function CapacityPanel({ reports }: { reports: NodeReports }) {
  const totals = useMemo(() => capacityTotals(reports), [reports]);
  const pods = useMemo(() => topPods(reports), [reports]);
  if (totals.cpu.allocatable === 0) return null;
  return (
    <div className="capacity">
      <ResourceCard title="CPU" totals={totals.cpu} measured={totals.measured} fmt={formatCpu} />
      <ResourceCard title="Memory" totals={totals.mem} measured={totals.measured} fmt={formatMemory} />
      <TopPodsCard pods={pods} measured={totals.measured} many={Object.keys(reports).length > 1} />
      <div className="cap-legend muted small">
        <span>
          <i className="sw used" /> Used
        </span>
        <span>
          <i className="sw req" /> Requested by pods
        </span>
        <span>Track = allocatable</span>
      </div>
    </div>
  );
}
