// A pod's Resources tab: its CPU and memory over the chosen window, and each container's use now. The history
// only grows while something samples the pod, so the tab asks again every period and says how often.
import { useState } from 'react';
import type { PodHistoryReport } from '../../bridge/types';
import type { TabBodyProps } from '../../frame/slots';
import { pickCpu, pickMem } from './chartGeometry';
import { formatCpu, formatMemory } from './format';
import { PodUsageCell } from './PodUsageCell';
import { UsageChart } from './UsageChart';
import { usePodHistory } from './usePodHistory';
import './charts.css';

export const ranges = [
  { label: '15m', seconds: 900 },
  { label: '1h', seconds: 3600 },
  { label: '6h', seconds: 21_600 },
  { label: '24h', seconds: 86_400 },
] as const;

const cpuUnit = 1000;
const memUnit = 1 / 1_048_576;

export const noMetricsText =
  "This cluster has no metrics-server, so CPU and memory usage aren't available. Most managed clusters (GKE, EKS, " +
  'AKS) include it; elsewhere it can be installed from kubernetes-sigs/metrics-server.';

export function PodResourcesTab({ objRef }: TabBodyProps) {
  const [seconds, setSeconds] = useState(3600);
  const { report, error, now } = usePodHistory(objRef, seconds);
  if (!report) {
    return error !== null ? <div className="pad error">{error}</div> : <div className="pad muted">Loading…</div>;
  }
  if (!report.available) return <div className="pad muted">{noMetricsText}</div>;
  return (
    <div className="resources-tab">
      <div className="res-toolbar">
        <span className="muted small">Sampled every 15 s while the cluster is open in Quillmarsh</span>
        <div className="segmented" role="group" aria-label="Time range">
          {ranges.map((range) => (
            <button
              key={range.label}
              className={range.seconds === seconds ? 'on' : undefined}
              onClick={() => setSeconds(range.seconds)}
            >
              {range.label}
            </button>
          ))}
        </div>
      </div>
      <UsageChart
        title="CPU"
        samples={report.samples}
        pick={pickCpu}
        request={report.cpuRequest}
        limit={report.cpuLimit}
        fmt={formatCpu}
        unit={cpuUnit}
        range={seconds}
        now={now}
      />
      <UsageChart
        title="Memory"
        samples={report.samples}
        pick={pickMem}
        request={report.memRequest}
        limit={report.memLimit}
        fmt={formatMemory}
        unit={memUnit}
        range={seconds}
        now={now}
      />
      {report.containers.length > 0 && <ContainerUsage report={report} />}
    </div>
  );
}

function ContainerUsage({ report }: { report: PodHistoryReport }) {
  return (
    <section className="res-containers">
      <h3>By container · now</h3>
      {report.containers.map((container, index) => (
        <div key={index} className="res-container">
          <b title={container.name}>{container.name}</b>
          <PodUsageCell
            value={container.cpu}
            limit={container.cpuLimit}
            request={container.cpuRequest}
            fmt={formatCpu}
          />
          <PodUsageCell
            value={container.mem}
            limit={container.memLimit}
            request={container.memRequest}
            fmt={formatMemory}
          />
        </div>
      ))}
      <div className="muted small">
        Bars show usage against each container's limit, or its request when it has no limit.
      </div>
    </section>
  );
}
