import { useEffect, useRef, useState } from 'react';

export interface MenuAction {
  id: string;
  label: string;
  danger?: boolean;
  run: () => void;
}

// How long the menu outlives the focus of its button, so that a click on an entry lands first.
const blurCloseMs = 150;

// "Actions ▾" and its drop-down. It closes on a click of an entry, a press anywhere outside it, Escape, and shortly
// after its button loses the focus.
export function ActionsMenu({ actions }: { actions: readonly MenuAction[] }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!(event.target instanceof Node && root.current?.contains(event.target))) setOpen(false);
    };
    // Escape is the menu's alone while it is open: it must not also close the panel behind it.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setOpen(false);
    };
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
  useEffect(() => () => clearTimeout(blurTimer.current), []);

  return (
    <div className="dropdown" ref={root}>
      <button
        className="btn small"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((current) => !current)}
        onBlur={() => {
          clearTimeout(blurTimer.current);
          blurTimer.current = setTimeout(() => setOpen(false), blurCloseMs);
        }}
      >
        Actions ▾
      </button>
      {open && (
        <div className="menu right" role="menu">
          {actions.map((action) => (
            <button
              key={action.id}
              role="menuitem"
              className={action.danger ? 'danger' : undefined}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => {
                setOpen(false);
                action.run();
              }}
            >
              {action.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
