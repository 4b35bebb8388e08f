// How the resource table lays out: column widths, monospace columns, row heights, the place of the row menu and the
// cursor moves of the keyboard. Pure, so the table component only wires them to the page.
import type { Health } from '../../bridge/types';
import type { LiveRow } from '../../hooks/useWatch';

const wideColumns = new Set(['Message', 'Images', 'Hosts', 'Subjects', 'Endpoints']);
const narrowColumns = new Set(['Age', 'Restarts', 'Ready', 'Count', 'Data']);
const monoColumns = new Set([
  'Node',
  'IP',
  'Cluster IP',
  'External IP',
  'Internal IP',
  'Endpoints',
  'Ports',
  'Volume',
  'Claim',
]);

// A column's track: its least width in px, and its share of the room beyond the least widths.
function gridTrack(title: string): [number, string] {
  if (title === 'Name') return [220, '3fr'];
  if (title === 'CPU' || title === 'Memory') return [170, '1.4fr'];
  if (wideColumns.has(title)) return [200, '4fr'];
  if (narrowColumns.has(title)) return [60, '0.5fr'];
  return [90, '1.2fr'];
}

export const gridTemplate = (headers: readonly string[]) =>
  headers
    .map((title) => gridTrack(title))
    .map(([least, share]) => `minmax(${least}px, ${share})`)
    .join(' ');

// The columns' least widths with the 12 px gaps between them: what the header and every row hold at the least. A
// fixed length, so that no row has its grid measured for it.
export const gridLeastWidth = (headers: readonly string[]) =>
  headers.reduce((sum, title) => sum + gridTrack(title)[0], 0) + 12 * Math.max(0, headers.length - 1);

export const isMonoColumn = (title: string) => monoColumns.has(title);

// Rows grow while they show node usage bars.
export const rowHeight = (nodeUsage: boolean) => (nodeUsage ? 44 : 32);

// The virtualiser lays out all of its rows again whenever their number changes (milliseconds at 100k rows), and under
// churn the number of visible rows changes nearly every frame. It is therefore given a number of row slots that
// stays put while the rows come and go within a margin, and moves only when they leave it; slots past the last row
// are never rendered, and the body is as tall as the rows.
export const slotMargin = 512;

export function virtualSlots(slots: number, rows: number): number {
  return rows <= slots && slots - rows <= 2 * slotMargin ? slots : rows + slotMargin;
}

// How many rows tall the body is. A change of the height makes the engine paint all of the scrolled body again,
// and under churn the number of rows changes nearly every frame: so the body is as tall as the slots, which move
// rarely, unless the rendered rows reach near the last row, where the space below it would show.
export function bodyRows(slots: number, rows: number, lastRendered: number): number {
  return lastRendered >= rows - slotMargin / 2 ? rows : slots;
}

export const menuWidth = 200;
const menuItemHeight = 28;

// The row menu opens at the pointer, moved up and left as far as it needs to fit in the window.
export function menuPosition(x: number, y: number, actions: number, window: { width: number; height: number }) {
  return {
    left: Math.min(x, window.width - menuWidth),
    top: Math.min(y, window.height - menuItemHeight * actions - 10),
  };
}

// The row a cursor move lands on: from the selected row (none: -1) by `by`, held within the rows; null without rows.
export function moveTarget(selectedIndex: number, count: number, by: number): number | null {
  if (count === 0) return null;
  return Math.min(count - 1, Math.max(0, selectedIndex + by));
}

export const healthOrder: readonly [Health, string][] = [
  ['ok', 'Healthy'],
  ['warn', 'Warning'],
  ['error', 'Failing'],
  ['neutral', 'Other'],
];

export function healthCounts(rows: readonly LiveRow[]): Record<Health, number> {
  const counts: Record<Health, number> = { ok: 0, warn: 0, error: 0, neutral: 0 };
  for (const row of rows) counts[row.health] += 1;
  return counts;
}

// "Ready" cells of the form a/b fill a bar to a/b; b of 0 leaves it empty.
export function readyFraction(text: string): number | null {
  const match = /^(\d+)\/(\d+)$/.exec(text);
  if (!match) return null;
  const [ready, total] = [Number(match[1]), Number(match[2])];
  return total === 0 ? 0 : Math.min(100, (ready / total) * 100);
}
