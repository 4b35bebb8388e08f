// The resource table's head: the title with its counts, the cluster chips, the namespace choice, the filter, the
// health chips and the clusters' errors.
import { LoaderCircle, Search, TriangleAlert, X } from 'lucide-react';
import type { RefObject } from 'react';
import type { Health } from '../../bridge/types';
import { displayName } from '../../catalog/clusters';
import { modKeyLabel } from '../../catalog/keys';
import { EnvTag } from '../../components/EnvTag';
import { contextEnvironment, ui } from '../../store';
import { healthOrder } from './tableLayout';

export interface ToolbarProps {
  label: string;
  visible: number;
  total: number;
  loading: boolean;
  contexts: readonly string[];
  namespaced: boolean;
  namespace: string;
  namespaceChoices: readonly string[];
  filter: string;
  filterInput: RefObject<HTMLInputElement | null>;
}

export function TableToolbar(props: ToolbarProps) {
  const { label, visible, total, loading, contexts, namespaced, namespace, namespaceChoices, filter } = props;
  const several = contexts.length > 1;
  return (
    <header className="toolbar" data-drag-region="">
      <h1>
        {label}
        <span className="count">{visible === total ? total : `${visible} / ${total}`}</span>
        {loading && <LoaderCircle size={14} className="spin muted" aria-label="Loading" />}
      </h1>
      <div className="ctx-chips">
        {contexts.map((context) => (
          <span key={context} className="chip" title={context}>
            <EnvTag env={contextEnvironment(context)} full={!several} />
            <span className="chip-name">{displayName(context)}</span>
            {several && (
              <button aria-label="Remove" onClick={() => ui().toggleContext(context, true)}>
                <X size={10} />
              </button>
            )}
          </span>
        ))}
      </div>
      <div className="spacer" data-drag-region="" />
      {namespaced && (
        <select
          className="ns-select"
          title="Namespace"
          value={namespace}
          onChange={(event) => ui().setNamespace(event.target.value)}
        >
          <option value="">All namespaces</option>
          {namespace !== '' && !namespaceChoices.includes(namespace) && <option value={namespace}>{namespace}</option>}
          {namespaceChoices.map((choice) => (
            <option key={choice} value={choice}>
              {choice}
            </option>
          ))}
        </select>
      )}
      <div className="filter">
        <Search size={13} />
        <input
          ref={props.filterInput}
          value={filter}
          spellCheck={false}
          placeholder={`Filter  (/ or ${modKeyLabel}F)`}
          onChange={(event) => ui().setFilter(event.target.value)}
        />
        {filter !== '' && (
          <button aria-label="Clear" onClick={() => ui().setFilter('')}>
            <X size={12} />
          </button>
        )}
      </div>
    </header>
  );
}

export interface HealthChipsProps {
  total: number;
  counts: Record<Health, number>;
  active: Health | null;
  onChange: (health: Health | null) => void;
}

export function HealthChips({ total, counts, active, onChange }: HealthChipsProps) {
  return (
    <div className="health-chips">
      <button className={`hchip${active === null ? ' on' : ''}`} onClick={() => onChange(null)}>
        All <span>{total}</span>
      </button>
      {healthOrder
        .filter(([health]) => counts[health] > 0)
        .map(([health, text]) => (
          <button
            key={health}
            className={`hchip${active === health ? ' on' : ''}`}
            onClick={() => onChange(active === health ? null : health)}
          >
            <i className={`hdot ${health}`} />
            {text} <span>{counts[health]}</span>
          </button>
        ))}
    </div>
  );
}

export function ErrorBanner({ errors }: { errors: ReadonlyMap<string, string> }) {
  return (
    <div className="error-banner">
      {[...errors].map(([context, text]) => (
        <div key={context}>
          <TriangleAlert size={13} /> <b>{displayName(context)}</b>: {text}
        </div>
      ))}
    </div>
  );
}

// The body of a table whose every cluster failed: the banner's lines, in place of a wait that would never end.
export function FailedText({ errors }: { errors: ReadonlyMap<string, string> }) {
  return (
    <div className="empty failed">
      {[...errors].map(([context, text]) => (
        <div key={context}>
          <b>{displayName(context)}</b>: {text}
        </div>
      ))}
    </div>
  );
}
