import { formatAge } from '../../catalog/format';
import { ui } from '../../store';
import type { DetailTab } from '../../store/state';
import { podSummary, restartText } from './podStatus';

const quickActions: { tab: DetailTab; label: string; hint?: string; accent?: boolean }[] = [
  { tab: 'logs', label: 'Logs', hint: 'L', accent: true },
  { tab: 'shell', label: 'Shell', hint: 'S' },
  { tab: 'yaml', label: 'YAML', hint: 'E' },
  { tab: 'events', label: 'Events' },
];

// The pod's state at a glance and the tabs one usually goes to next. The key hints name the resource table's keys.
export function PodSummary({ obj, now }: { obj: unknown; now: number }) {
  const { status, health, restarts, lastRestart } = podSummary(obj);
  return (
    <div className="pod-summary">
      <div className="row-gap">
        <span className={`pill s-${health}`}>{status}</span>
        <span className="muted">
          {restartText(restarts)}
          {lastRestart !== undefined && ` · last ${formatAge(lastRestart, now)} ago`}
        </span>
      </div>
      <div className="quick-actions">
        {quickActions.map(({ tab, label, hint, accent }) => (
          <button key={tab} className={`btn${accent ? ' accent' : ''}`} onClick={() => ui().setDetailTab(tab)}>
            {label}
            {hint && <kbd>{hint}</kbd>}
          </button>
        ))}
      </div>
    </div>
  );
}
