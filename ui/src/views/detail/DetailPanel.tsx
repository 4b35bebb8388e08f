import { X } from 'lucide-react';
import { Suspense } from 'react';
import { rowActions, tabActionIds } from '../../actions/rowActions';
import type { ObjRef } from '../../bridge/types';
import { displayName } from '../../catalog/clusters';
import { ui, useUi } from '../../store';
import type { DetailState, DetailTab } from '../../store/state';
import { ActionsMenu } from './ActionsMenu';
import './detail.css';
import { useResizer, useShownPanelWidth } from './resizer';
import { tabBodies } from './tabBodies';

const isPod = (ref: ObjRef) => ref.kind.group === '' && ref.kind.kind === 'Pod';

export function detailTabs(ref: ObjRef): { id: DetailTab; label: string }[] {
  const pod = isPod(ref);
  return [
    { id: 'overview', label: 'Overview' },
    ...(pod ? [{ id: 'resources' as const, label: 'Resources' }] : []),
    { id: 'yaml', label: 'YAML' },
    ...(pod
      ? [
          { id: 'logs' as const, label: 'Logs' },
          { id: 'shell' as const, label: 'Shell' },
        ]
      : []),
    { id: 'events', label: 'Events' },
  ];
}

// The actions that open a tab are the tabs themselves here.
export const panelActions = (ref: ObjRef) => rowActions(ref).filter((action) => !tabActionIds.includes(action.id));

// A fresh body for another object (and, in the shell, another container), so the old one's streams and timers end.
function bodyKey({ ref, tab, container }: DetailState): string {
  const key = `${ref.context}|${ref.kind.kind}|${ref.namespace ?? ''}|${ref.name}`;
  return tab === 'shell' ? `${key}|${container ?? ''}` : key;
}

export function DetailPanel() {
  const detail = useUi((state) => state.detail);
  const width = useShownPanelWidth(useUi((state) => state.detailWidth));
  const startResize = useResizer();
  if (!detail) return null;
  const { ref, tab, container } = detail;
  const Body = tabBodies[tab];
  return (
    <section className="detail" style={{ width }}>
      <div className="resizer" onMouseDown={startResize} />
      <header className="detail-head" data-drag-region="">
        <div className="detail-title">
          <span className="kind-tag">{ref.kind.kind}</span>
          <span className="obj-name" title={ref.name}>
            {ref.name}
          </span>
          <span className="muted small">
            {displayName(ref.context)}
            {ref.namespace ? ` / ${ref.namespace}` : ''}
          </span>
        </div>
        <div className="detail-actions">
          <ActionsMenu actions={panelActions(ref)} />
          <button className="icon-btn" title="Close (Esc)" aria-label="Close" onClick={() => ui().closeDetail()}>
            <X size={16} />
          </button>
        </div>
      </header>
      <nav className="tabs">
        {detailTabs(ref).map(({ id, label }) => (
          <button key={id} className={id === tab ? 'active' : undefined} onClick={() => ui().setDetailTab(id)}>
            {label}
          </button>
        ))}
      </nav>
      <div className="detail-body">
        <Suspense fallback={<div className="pad muted">Loading…</div>}>
          {Body && <Body key={bodyKey(detail)} objRef={ref} initialContainer={container} />}
        </Suspense>
      </div>
    </section>
  );
}
