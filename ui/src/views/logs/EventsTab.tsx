// The Events tab: the cluster's events about one object, live, newest first. Event texts come from the cluster and
// are shown as text only.
import { useMemo } from 'react';
import { catalogueKinds } from '../../catalog/kinds';
import { formatAge } from '../../catalog/format';
import type { ObjRef } from '../../bridge/types';
import { useNow } from '../../hooks/useNow';
import { useWatch, type LiveRow } from '../../hooks/useWatch';
import type { TabBodyProps } from '../../frame/slots';
import './logs.css';

const eventKind = catalogueKinds.find(({ ref }) => ref.group === '' && ref.kind === 'Event')!.ref;

export const eventFieldSelector = (ref: ObjRef) =>
  `involvedObject.name=${ref.name},involvedObject.kind=${ref.kind.kind}`;

// Cells of an event row: Type, Reason, Object, Count, Message.
const cell = (row: LiveRow, index: number) => row.cells[index] ?? '';

const createdAt = (row: LiveRow) => {
  const at = row.created ? Date.parse(row.created) : NaN;
  return Number.isNaN(at) ? -Infinity : at;
};

export const newestFirst = (rows: readonly LiveRow[]) => [...rows].sort((a, b) => createdAt(b) - createdAt(a));

// "×5" for an event seen five times; nothing for one seen once or a count that is not a number.
export function countTag(count: string): string | null {
  const n = Number(count);
  return count.trim() !== '' && n > 1 ? `×${count.trim()}` : null;
}

export function EventsTab({ objRef }: TabBodyProps) {
  const contexts = useMemo(() => [objRef.context], [objRef.context]);
  const state = useWatch(contexts, eventKind, objRef.namespace ?? '', { fieldSelector: eventFieldSelector(objRef) });
  const now = useNow(5_000);
  const error = state.errors.get(objRef.context);
  if (error !== undefined) return <div className="pad error">{error}</div>;
  if (!state.synced.has(objRef.context)) return <div className="pad muted">Loading…</div>;
  if (state.rows.length === 0) {
    return <div className="pad muted">No recent events. Kubernetes keeps events for about an hour.</div>;
  }
  return (
    <div className="events">
      {newestFirst(state.rows).map((row) => {
        const tag = countTag(cell(row, 3));
        return (
          <div key={row.key} className={`event${cell(row, 0) === 'Warning' ? ' warn' : ''}`}>
            <div className="event-head">
              <span className="event-reason">{cell(row, 1)}</span>
              {tag && <span className="event-count">{tag}</span>}
              <span className="muted small">{formatAge(row.created, now)} ago</span>
            </div>
            <div className="event-message">{cell(row, 4)}</div>
          </div>
        );
      })}
    </div>
  );
}
