import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { ObjRef } from '../../bridge/types';
import { ui, useUi } from '../../store';
import { buildPaletteItems, type PaletteAction } from './paletteItems';
import { shownItems } from './ranking';
import './palette.css';

// The keyboard way to everything: a search over the selected row's actions, the kinds, clusters, namespaces and a
// few commands. Drawn while `paletteOpen` is set; each opening starts afresh.
export function CommandPalette({ actionsFor }: { actionsFor: (ref: ObjRef) => PaletteAction[] }) {
  const open = useUi((state) => state.paletteOpen);
  return open ? <PaletteBox actionsFor={actionsFor} /> : null;
}

function PaletteBox({ actionsFor }: { actionsFor: (ref: ObjRef) => PaletteAction[] }) {
  // Built once per opening: what appears meanwhile is offered at the next one.
  const [items] = useState(() => buildPaletteItems(ui(), actionsFor));
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const shown = useMemo(() => shownItems(items, query), [items, query]);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    list.current?.children[active]?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const close = () => ui().set({ paletteOpen: false });
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const ctrl = event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === 'ArrowDown' || (ctrl && event.key === 'n')) {
      setActive(Math.min(shown.length - 1, active + 1));
    } else if (event.key === 'ArrowUp' || (ctrl && event.key === 'p')) {
      setActive(Math.max(0, active - 1));
    } else if (event.key === 'Enter') {
      shown[active]?.run();
    } else if (event.key === 'Escape') {
      close();
    } else {
      return;
    }
    // The palette has used the key: nothing behind it acts on it as well.
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="palette">
        <input
          autoFocus
          spellCheck={false}
          placeholder="Type a resource, cluster, namespace or command…"
          aria-label="Command palette"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div className="pal-list" ref={list}>
          {shown.length === 0 && <div className="empty-small">No results</div>}
          {shown.map((item, index) => (
            <div
              key={item.id}
              className={`pal-item${index === active ? ' active' : ''}`}
              onMouseMove={() => index !== active && setActive(index)}
              onClick={item.run}
            >
              <span className="pal-group">{item.group}</span>
              <span className="pal-label">{item.label}</span>
              {item.hint && <span className="pal-hint">{item.hint}</span>}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
