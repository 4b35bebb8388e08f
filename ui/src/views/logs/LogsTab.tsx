// The Logs tab: one container's log followed through the core's log stream into a bounded buffer, drawn by a list
// virtualiser, searched incrementally.
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { ArrowDownToLine, Copy, Search } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState, type UIEvent } from 'react';
import { copyText } from '../../actions/clipboard';
import type { TabBodyProps } from '../../frame/slots';
import { stepEnd, stepStart, timed } from '../../hooks/stepTimings';
import { usePodContainers } from '../../hooks/usePodContainers';
import { emptySearchCache, visibleLines, type LogLine } from './logBuffer';
import { renderLogLine } from './renderLogLine';
import { useLogStream } from './useLogStream';
import './logs.css';

// How close to the bottom (px) the view must be to keep following the end of the log.
export const followThreshold = 40;

export const isNearBottom = (box: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>) =>
  box.scrollHeight - box.scrollTop - box.clientHeight < followThreshold;

const rowHeight = 18;
const overscan = 30;

// While following, the rows drawn are the last ones, whatever the scroll position the list had before the new lines
// came: the scroll to the end then finds them drawn, and a batch costs one layout instead of one at the old position
// and another at the new. Rows are at least one line high, so this many fill the box from the bottom.
function bottomRange(range: Range, box: HTMLElement | null): number[] {
  const rows = Math.ceil((box?.clientHeight ?? 0) / rowHeight) + 1;
  const start = Math.max(0, range.count - rows - range.overscan);
  return Array.from({ length: range.count - start }, (_, i) => start + i);
}

interface RowProps {
  line: LogLine;
  query: string;
  index: number;
  start: number;
  measure?: (element: HTMLDivElement | null) => void;
}

// A row draws again only when what it shows changed: the redraw that follows a scroll to the end finds every row as
// it was. Rows of one line (Wrap off) are keyed by their slot, the line's index modulo the number of rows drawn (the
// drawn rows are consecutive lines, so slots never collide): a row's element shows whichever line falls in its slot,
// so a batch that moves the whole list changes texts and positions instead of replacing every element, and a scroll
// by a few lines changes only the rows that came into view. Measured rows (Wrap on) keep the list's own keys: a
// measured element must stay with its line.
const LogRow = memo(function LogRow({ line, query, index, start, measure }: RowProps) {
  return (
    <div ref={measure} data-index={index} className="log-line" style={{ transform: `translateY(${start}px)` }}>
      {renderLogLine(line, query)}
    </div>
  );
});

export function LogsTab({ objRef, initialContainer }: TabBodyProps) {
  const renderStarted = stepStart();
  const containers = usePodContainers(objRef);
  const [chosen, setChosen] = useState<string | undefined>(initialContainer);
  const container = chosen ?? containers?.regular[0];
  const [previous, setPrevious] = useState(false);
  const [timestamps, setTimestamps] = useState(false);
  const [wrap, setWrap] = useState(false);
  const [follow, setFollow] = useState(true);
  // The same, read while drawing the list: a scroll event reaches the list before the state has changed.
  const following = useRef(true);
  const [search, setSearch] = useState('');
  const { buffer, status } = useLogStream(objRef, { container, previous, timestamps });
  const cache = useRef(emptySearchCache()).current;
  const body = useRef<HTMLDivElement>(null);

  const query = search.toLowerCase();
  const visible = timed('log-visible', () => visibleLines(buffer, query, cache));
  const virtualizer = useVirtualizer({
    count: visible.length,
    getScrollElement: () => body.current,
    estimateSize: () => rowHeight,
    overscan,
    rangeExtractor: (range) => (following.current ? bottomRange(range, body.current) : defaultRangeExtractor(range)),
  });

  // Heights measured with wrapping on are wrong once it is off, and the other way round.
  useEffect(() => virtualizer.measure(), [wrap, virtualizer]);

  useLayoutEffect(() => stepEnd('log-commit', renderStarted));

  // Before the frame is painted, so that the new lines are never shown at the old position first. Also when the list
  // grew without a new line: with Wrap on, rows measured taller make it longer. Nothing else moves the view: a redraw
  // that follows the user's own scroll must leave it where the user put it.
  const drawn = useRef({ count: -1, size: -1, follow });
  useLayoutEffect(() => {
    const now = { count: visible.length, size: virtualizer.getTotalSize(), follow };
    const changed = Object.entries(now).some(([key, value]) => drawn.current[key as keyof typeof now] !== value);
    drawn.current = now;
    const box = body.current;
    if (!changed || !following.current || visible.length === 0 || !box) return;
    // Measured rows (Wrap on) move through the list, not the box: it keeps measured rows in place by moving the
    // scroll position, and must know the position it is going to.
    if (wrap) {
      virtualizer.scrollToIndex(visible.length - 1, { align: 'end' });
      return;
    }
    // Rows of one line have their places before they are drawn: the end of the list, its last line aligned to the
    // bottom, is written to the box itself. A scroll command of the list would check its target again over the next
    // frames, each time reading the layout and drawing anew, and at tens of batches a second that work never ends.
    // The list learns the position from the box's scroll event.
    const end = timed('log-layout', () => box.scrollHeight - box.clientHeight);
    timed('log-follow', () => {
      box.scrollTop = end;
    });
  });

  const followFrom = (on: boolean) => {
    following.current = on;
    setFollow(on);
  };
  const onScroll = (event: UIEvent<HTMLDivElement>) => followFrom(isNearBottom(event.currentTarget));
  const copyVisible = () =>
    void copyText(Array.from(visible, (line) => line.plain).join('\n'), `Copied ${visible.length} lines`, 'info');

  const statusText = status === 'streaming' ? `${visible.length} lines` : status;
  const options: [string, boolean, (on: boolean) => void][] = [
    ['Timestamps', timestamps, setTimestamps],
    ['Previous', previous, setPrevious],
    ['Wrap', wrap, setWrap],
  ];
  const all = containers ? [...containers.init, ...containers.regular] : [];
  return (
    <div className="logs">
      <div className="subbar">
        {all.length > 1 && (
          <select aria-label="Container" value={container} onChange={(event) => setChosen(event.target.value)}>
            {all.map((option) => (
              <option key={option} value={option}>
                {option}
              </option>
            ))}
          </select>
        )}
        <label className="filter small">
          <Search size={12} aria-hidden="true" />
          <input
            placeholder="Search logs"
            spellCheck={false}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        {options.map(([label, on, set]) => (
          <label key={label}>
            <input type="checkbox" checked={on} onChange={(event) => set(event.target.checked)} /> {label}
          </label>
        ))}
        <span className="spacer" />
        <span className={`log-status small ${statusText.startsWith('error') ? 'error' : 'muted'}`}>{statusText}</span>
        <button className="icon-btn" title="Copy visible logs" aria-label="Copy visible logs" onClick={copyVisible}>
          <Copy size={14} />
        </button>
        <button
          className={`icon-btn${follow ? ' on' : ''}`}
          title="Follow"
          aria-label="Follow"
          onClick={() => followFrom(true)}
        >
          <ArrowDownToLine size={14} />
        </button>
      </div>
      <div ref={body} className={`log-body${wrap ? ' wrap' : ''}`} onScroll={onScroll}>
        <div className="log-lines" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item, _, drawnItems) => (
            <LogRow
              key={wrap ? item.key : item.index % drawnItems.length}
              line={visible.at(item.index)}
              query={query}
              index={item.index}
              start={item.start}
              measure={wrap ? virtualizer.measureElement : undefined}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
