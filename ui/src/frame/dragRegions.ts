// Elements marked with the attribute data-drag-region move the window when dragged and toggle its maximising on a
// double click, as a native title bar does. Controls inside them keep their own clicks.
import { startDragging, toggleMaximize } from '../bridge/plugins';

const controls = 'button, input, select, textarea, a, [role="button"]';

function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element) || target.closest(controls)) return false;
  return target.closest('[data-drag-region]') !== null;
}

export function installDragRegions(): () => void {
  // A window that cannot be moved this way is still moved by its frame: failures are of no consequence.
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1 || !inDragRegion(event.target)) return;
    startDragging().catch(() => {});
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (inDragRegion(event.target)) toggleMaximize().catch(() => {});
  };
  window.addEventListener('mousedown', onMouseDown);
  window.addEventListener('dblclick', onDoubleClick);
  return () => {
    window.removeEventListener('mousedown', onMouseDown);
    window.removeEventListener('dblclick', onDoubleClick);
  };
}
