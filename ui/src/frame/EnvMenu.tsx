import { useEffect } from 'react';
import { ui, useUi } from '../store';

export interface EnvMenuAt {
  context: string;
  x: number;
  y: number;
}

const entries: [label: string, value: string][] = [
  ['Production', 'prod'],
  ['Staging', 'stage'],
  ['Development', 'dev'],
  ['Local', 'local'],
  ['None', 'none'],
  ['Detect from name', 'auto'],
];

// Room the menu keeps from the window's right and bottom edges.
const edgeRoom = 200;

export function menuPosition(x: number, y: number, width: number, height: number) {
  return { left: Math.min(x, width - edgeRoom), top: Math.min(y, height - edgeRoom) };
}

// The environment of one cluster, chosen from a menu at the pointer.
export function EnvMenu({ at, onClose }: { at: EnvMenuAt; onClose: () => void }) {
  const current = useUi((state) => state.envs[at.context] ?? 'auto');

  useEffect(() => {
    // Any click in the window (a choice included) or the window losing focus closes the menu.
    window.addEventListener('click', onClose);
    window.addEventListener('blur', onClose);
    return () => {
      window.removeEventListener('click', onClose);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);

  return (
    <div className="menu" role="menu" style={menuPosition(at.x, at.y, window.innerWidth, window.innerHeight)}>
      <div className="menu-title">Environment</div>
      {entries.map(([label, value]) => (
        <button key={value} role="menuitem" onClick={() => ui().setEnv(at.context, value)}>
          {label}
          {current === value && <span className="spacer" />}
          {current === value && '✓'}
        </button>
      ))}
    </div>
  );
}
