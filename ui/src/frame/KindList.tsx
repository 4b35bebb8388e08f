import { useMemo } from 'react';
import type { KindRef } from '../bridge/types';
import { groupCustomKinds, kindCatalogue, kindKey } from '../catalog/kinds';
import { ui, useUi } from '../store';

// The kinds of the resource view: the catalogue's groups, then the custom resources of the first open cluster.
export function KindList() {
  const current = useUi((state) => kindKey(state.kind));
  const discovered = useUi((state) => (state.contexts.length > 0 ? state.discovered[state.contexts[0]] : undefined));
  const custom = useMemo(() => groupCustomKinds(discovered ?? []), [discovered]);

  return (
    <div className="kinds">
      {kindCatalogue.map((group) => (
        <div key={group.name}>
          <div className="section-title">{group.name}</div>
          {group.kinds.map((entry) => (
            <KindButton
              key={entry.label}
              kind={entry.ref}
              label={entry.label}
              active={kindKey(entry.ref) === current}
            />
          ))}
        </div>
      ))}
      {custom.length > 0 && (
        <>
          <div className="section-title">Custom resources</div>
          {custom.map((group) => (
            <details
              key={group.group}
              className="crd-group"
              open={group.kinds.some((kind) => kindKey(kind) === current) || undefined}
            >
              <summary>{group.group}</summary>
              {group.kinds.map((kind) => (
                <KindButton key={kind.kind} kind={kind} label={kind.kind} active={kindKey(kind) === current} />
              ))}
            </details>
          ))}
        </>
      )}
    </div>
  );
}

function KindButton({ kind, label, active }: { kind: KindRef; label: string; active: boolean }) {
  return (
    <button className={`nav-item${active ? ' active' : ''}`} onClick={() => ui().setKind(kind)}>
      {label}
    </button>
  );
}
