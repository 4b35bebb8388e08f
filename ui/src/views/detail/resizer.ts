// The panel's width and the drag of its left edge. The panel never gets narrower than 380 px and leaves at least
// 420 px to its left; on a window too narrow for both the lower bound wins.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { ui } from '../../store';

export const fittedPanelWidth = (windowWidth: number, width: number) =>
  Math.max(380, Math.min(windowWidth - 420, width));

export const panelWidth = (windowWidth: number, pointerX: number) =>
  fittedPanelWidth(windowWidth, windowWidth - pointerX);

// The stored width as the window lets the panel have it: narrowed while the window is too small for it beside the
// table, and whole again once the window is wide enough. The stored width itself is left as the user set it.
export function useShownPanelWidth(stored: number): number {
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const follow = () => setWindowWidth(window.innerWidth);
    window.addEventListener('resize', follow);
    // A resize between the first render and now has gone unheard.
    follow();
    return () => window.removeEventListener('resize', follow);
  }, []);
  return fittedPanelWidth(windowWidth, stored);
}

// Returns the resizer's mouse-down handler. The drag ends on release anywhere, and also where no release ever
// reaches the page: the window losing the focus, the pointer cancelled, or a move with the button already up
// (released outside the window), so that the body is never left unable to take clicks.
export function useResizer(): (event: ReactMouseEvent) => void {
  const dragging = useRef(false);
  useEffect(() => {
    const end = () => {
      if (!dragging.current) return;
      dragging.current = false;
      document.body.classList.remove('resizing');
    };
    const move = (event: MouseEvent) => {
      if (!dragging.current) return;
      if ((event.buttons & 1) === 0) return end();
      ui().set({ detailWidth: panelWidth(window.innerWidth, event.clientX) });
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', end);
    window.addEventListener('blur', end);
    window.addEventListener('pointercancel', end);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', end);
      window.removeEventListener('blur', end);
      window.removeEventListener('pointercancel', end);
      end();
    };
  }, []);
  return (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    dragging.current = true;
    document.body.classList.add('resizing');
  };
}
