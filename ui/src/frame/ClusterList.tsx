import { Search, Star } from 'lucide-react';
import { useMemo, useState, type MouseEvent } from 'react';
import type { ContextRecord } from '../bridge/types';
import { displayName, numberedContexts, sortContexts } from '../catalog/clusters';
import { environmentOf } from '../catalog/environments';
import { fuzzyScore } from '../catalog/fuzzy';
import { modKeyLabel } from '../catalog/keys';
import { EnvTag } from '../components/EnvTag';
import { ui, useUi, useUiShallow } from '../store';
import type { ProbeState } from '../store/state';
import { EnvMenu, type EnvMenuAt } from './EnvMenu';

const dotState = (probe: ProbeState | undefined) => (probe ? probe.state : 'idle');

// Keeps the contexts whose name the lower-cased filter matches (a substring or a subsequence).
export function filterContexts(contexts: readonly ContextRecord[], filter: string): ContextRecord[] {
  const query = filter.toLowerCase();
  return contexts.filter((context) => fuzzyScore(query, context.name) >= 0);
}

export function ClusterList() {
  const [filter, setFilter] = useState('');
  const [menu, setMenu] = useState<EnvMenuAt | null>(null);
  const { report, favorites } = useUiShallow((state) => ({ report: state.report, favorites: state.favorites }));
  const shown = useMemo(
    () => filterContexts(sortContexts(report?.contexts ?? [], favorites), filter),
    [report, favorites, filter],
  );
  const numbers = useMemo(() => numberedContexts(report, favorites), [report, favorites]);

  return (
    <>
      <label className="ctx-search">
        <Search size={12} aria-hidden="true" />
        <input
          placeholder="Filter clusters"
          spellCheck={false}
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      </label>
      <div className="ctx-list" title={`${modKeyLabel}+click to select multiple clusters`}>
        {report && report.contexts.length === 0 && (
          <div className="empty-small">No kubeconfig contexts found. Add a kubeconfig in Settings.</div>
        )}
        {shown.map((context) => (
          <ClusterItem
            key={context.name}
            context={context}
            number={numbers.indexOf(context.name) + 1}
            starred={favorites.includes(context.name)}
            onMenu={(event) => setMenu({ context: context.name, x: event.clientX, y: event.clientY })}
          />
        ))}
      </div>
      {menu && <EnvMenu at={menu} onClose={() => setMenu(null)} />}
    </>
  );
}

interface ItemProps {
  context: ContextRecord;
  number: number;
  starred: boolean;
  onMenu: (event: MouseEvent) => void;
}

function ClusterItem({ context, number, starred, onMenu }: ItemProps) {
  const name = context.name;
  const probe = useUi((state) => state.probes[name]);
  const active = useUi((state) => state.view === 'resources' && state.contexts.includes(name));
  const env = useUi((state) => environmentOf(state.envs, name));
  const tooltip = [name, context.server ?? '', context.source, 'Right-click to set its environment'].join('\n');
  return (
    <div
      className={`ctx-item${active ? ' active' : ''}`}
      role="button"
      tabIndex={0}
      title={tooltip}
      data-context={name}
      onClick={(event) => ui().toggleContext(name, event.ctrlKey || event.metaKey)}
      onContextMenu={(event) => {
        event.preventDefault();
        onMenu(event);
      }}
    >
      <span className={`dot ${dotState(probe)}`} />
      <span className="ctx-name">{displayName(name)}</span>
      <EnvTag env={env} />
      {number > 0 && (
        <kbd className="ctx-key" title={`${modKeyLabel}${number} opens this cluster`}>
          {modKeyLabel}
          {number}
        </kbd>
      )}
      <button
        className={`star${starred ? ' on' : ''}`}
        aria-label="Favorite"
        onClick={(event) => {
          event.stopPropagation();
          ui().toggleFavorite(name);
        }}
      >
        <Star size={11} aria-hidden="true" />
      </button>
    </div>
  );
}
