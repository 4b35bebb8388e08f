import { CircleQuestionMark, LayoutGrid, Settings, Upload } from 'lucide-react';
import { AppLogo } from '../components/AppLogo';
import { ui, useUi } from '../store';
import { ClusterList } from './ClusterList';
import { KindList } from './KindList';

// The column at the window's left: brand, overview, clusters, kinds and the footer buttons.
export function Sidebar() {
  const overview = useUi((state) => state.view === 'overview');
  const count = useUi((state) => state.report?.contexts.length ?? 0);
  return (
    <aside className="sidebar">
      <div className="brand" data-drag-region="">
        <AppLogo size={22} />
        <span className="brand-name">Quillmarsh</span>
      </div>
      <button className={`nav-item${overview ? ' active' : ''}`} onClick={() => ui().set({ view: 'overview' })}>
        <LayoutGrid size={14} aria-hidden="true" />
        Overview
      </button>
      <div className="section-title">
        Clusters <span className="muted">{count}</span>
      </div>
      <ClusterList />
      {!overview && <KindList />}
      <div className="sidebar-footer">
        <button className="icon-btn" title="Apply YAML" onClick={() => ui().set({ applyOpen: true })}>
          <Upload size={14} aria-hidden="true" />
        </button>
        <button className="icon-btn" title="Settings" onClick={() => ui().set({ settingsOpen: true })}>
          <Settings size={14} aria-hidden="true" />
        </button>
        <span className="spacer" />
        <button className="icon-btn" title="Help & keyboard shortcuts (?)" onClick={() => ui().set({ helpOpen: true })}>
          <CircleQuestionMark size={14} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
