// One rendered row of the resource table. Rows are many and the table re-renders on every published frame, so a row
// renders again only when what it shows changed: its row object (replaced on every change), the columns, its place,
// its selection, or the clock while it shows an age.
import { memo, type MouseEvent } from 'react';
import type { NodeUsageEntry, PodUsageEntry } from '../../bridge/types';
import { formatAge } from '../../catalog/format';
import type { LiveRow } from '../../hooks/useWatch';
import { formatCpu, formatMemory } from '../usage/format';
import { NodeUsageCell } from '../usage/NodeUsageCell';
import { PodUsageCell } from '../usage/PodUsageCell';
import { readyFraction, isMonoColumn } from './tableLayout';
import { cellValue } from './visibleRows';

export interface RowHandlers {
  onSelect: (row: LiveRow) => void;
  onOpen: (row: LiveRow) => void;
  onMenu: (row: LiveRow, event: MouseEvent) => void;
}

export interface ResourceRowProps extends RowHandlers {
  row: LiveRow;
  headers: readonly string[];
  colIndex: ReadonlyMap<string, number>;
  now: number;
  top: number;
  height: number;
  selected: boolean;
  usage: PodUsageEntry | undefined;
  node: NodeUsageEntry | undefined;
}

interface UsageContentProps {
  title: 'CPU' | 'Memory';
  usage: PodUsageEntry | undefined;
  node: NodeUsageEntry | undefined;
}

// A pod's figures against its limits, else a node's against its capacity, else nothing (no figures yet).
function UsageContent({ title, usage, node }: UsageContentProps) {
  if (usage) {
    return title === 'CPU' ? (
      <PodUsageCell value={usage.cpu} limit={usage.cpuLimit} request={usage.cpuRequest} fmt={formatCpu} />
    ) : (
      <PodUsageCell value={usage.mem} limit={usage.memLimit} request={usage.memRequest} fmt={formatMemory} />
    );
  }
  return node ? <NodeUsageCell header={title} n={node} /> : '';
}

// A restart count above 0 tells how long ago the last restart was, when that is known.
const restartAge = (text: string, row: LiveRow, now: number) =>
  Number(text) > 0 && row.lastRestart ? ` · ${formatAge(row.lastRestart, now)} ago` : '';

function CellContent({ title, text, row, now }: { title: string; text: string; row: LiveRow; now: number }) {
  if (title === 'Status' && text !== '') return <span className={`pill s-${row.health}`}>{text}</span>;
  if (title === 'Ready') {
    const fraction = readyFraction(text);
    if (fraction !== null) {
      return (
        <span className="ready">
          <span className="ready-bar">
            <span className={`s-${row.health}`} style={{ width: `${fraction}%` }} />
          </span>
          {text}
        </span>
      );
    }
  }
  if (title === 'Restarts' && Number(text) > 0) {
    const age = restartAge(text, row, now);
    return (
      <span className="restarts">
        {text}
        {age && <span className="muted">{age}</span>}
      </span>
    );
  }
  return text;
}

function RowView({
  row,
  headers,
  colIndex,
  now,
  top,
  height,
  selected,
  usage,
  node,
  onSelect,
  onOpen,
  onMenu,
}: ResourceRowProps) {
  return (
    <div
      className={`tr h-${row.health}${selected ? ' selected' : ''}`}
      style={{ transform: `translateY(${top}px)`, height }}
      onClick={() => onSelect(row)}
      onDoubleClick={() => onOpen(row)}
      onContextMenu={(event) => onMenu(row, event)}
    >
      {headers.map((title) => {
        if (title === 'Age') {
          const age = formatAge(row.created, now);
          return (
            <div key={title} className="td" title={age}>
              {age}
            </div>
          );
        }
        const text = cellValue(row, title, colIndex);
        if (title === 'Name') {
          return (
            <div key={title} className="td name" title={text}>
              <span className={`hdot ${row.health}`} />
              {text}
            </div>
          );
        }
        if (title === 'CPU' || title === 'Memory') {
          return (
            <div key={title} className="td" title={text}>
              <UsageContent title={title} usage={usage} node={node} />
            </div>
          );
        }
        // The tooltip holds the whole of what the cell shows, which may end in an ellipsis.
        const whole = title === 'Restarts' ? text + restartAge(text, row, now) : text;
        return (
          <div key={title} className={isMonoColumn(title) ? 'td mono-cell' : 'td'} title={whole}>
            <CellContent title={title} text={text} row={row} now={now} />
          </div>
        );
      })}
    </div>
  );
}

// New handler functions alone never re-render a row: the table hands stable ones that read its latest state.
function sameRow(before: ResourceRowProps, after: ResourceRowProps): boolean {
  return (
    before.row === after.row &&
    before.headers === after.headers &&
    before.colIndex === after.colIndex &&
    before.top === after.top &&
    before.height === after.height &&
    before.selected === after.selected &&
    before.usage === after.usage &&
    before.node === after.node &&
    (before.now === after.now || !after.headers.includes('Age'))
  );
}

export const ResourceRow = memo(RowView, sameRow);
