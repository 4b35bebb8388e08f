// The Logs tab: one container's log followed through the core's log stream into a bounded buffer, drawn by a list
// virtualiser, searched incrementally. Batches that arrive between two frames share one redraw.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDownToLine, Copy, Search } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type UIEvent } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import { stepEnd, stepStart, timed } from '../../hooks/stepTimings';
import type { TabBodyProps } from '../detail/tabBodies';
import { copyText } from '../detail/clipboard';
import { usePodContainers } from './containers';
import { appendLines, clearLogBuffer, emptyLogBuffer, emptySearchCache, visibleLines } from './logBuffer';
import { renderLogLine } from './renderLogLine';
import './logs.css';

export type LogEvent = { type: 'lines'; lines: string[] } | { type: 'end' } | { type: 'error'; message: string };

// How close to the bottom (px) the view must be to keep following the end of the log.
export const followThreshold = 40;

export const isNearBottom = (box: Pick<HTMLElement, 'scrollHeight' | 'scrollTop' | 'clientHeight'>) =>
  box.scrollHeight - box.scrollTop - box.clientHeight < followThreshold;

const initialTail = 2000;

export function LogsTab({ objRef, initialContainer }: TabBodyProps) {
  const renderStarted = stepStart();
  const containers = usePodContainers(objRef);
  const [chosen, setChosen] = useState<string | undefined>(initialContainer);
  const container = chosen ?? containers?.regular[0];
  const [previous, setPrevious] = useState(false);
  const [timestamps, setTimestamps] = useState(false);
  const [wrap, setWrap] = useState(false);
  const [follow, setFollow] = useState(true);
  const [search, setSearch] = useState('');
  const [, setRenders] = useState(0);
  const buffer = useRef(emptyLogBuffer()).current;
  const cache = useRef(emptySearchCache()).current;
  const status = useRef('connecting');
  const body = useRef<HTMLDivElement>(null);

  const { context, namespace, name } = objRef;
  useEffect(() => {
    if (!container) return;
    let tornDown = false;
    let id: number | undefined;
    let frame: number | undefined;
    const redraw = () => {
      frame ??= requestAnimationFrame(() => {
        frame = undefined;
        setRenders((n) => n + 1);
      });
    };
    clearLogBuffer(buffer);
    status.current = 'connecting';
    redraw();
    const receive = (message: LogEvent) => {
      if (tornDown) return;
      if (message.type === 'lines') {
        timed('log-append', () => appendLines(buffer, message.lines));
        status.current = 'streaming';
      } else if (message.type === 'end') {
        status.current = 'ended';
      } else {
        status.current = `error: ${message.message}`;
      }
      redraw();
    };
    api
      .logs<LogEvent>({ context, namespace: namespace ?? '', pod: name, container, previous, timestamps,
        tailLines: initialTail }, receive)
      .then(
        (streamId) => {
          if (tornDown) void api.stopStream(streamId).catch(() => {});
          else id = streamId;
        },
        (error) => {
          if (tornDown) return;
          status.current = `error: ${errorText(error)}`;
          redraw();
        },
      );
    return () => {
      tornDown = true;
      if (frame !== undefined) cancelAnimationFrame(frame);
      if (id !== undefined) void api.stopStream(id).catch(() => {});
    };
  }, [buffer, context, namespace, name, container, previous, timestamps]);

  const query = search.toLowerCase();
  const visible = timed('log-visible', () => visibleLines(buffer, query, cache));
  const virtualizer = useVirtualizer({
    count: visible.length,
    getScrollElement: () => body.current,
    estimateSize: () => 18,
    overscan: 30,
  });

  // Heights measured with wrapping on are wrong once it is off, and the other way round.
  useEffect(() => virtualizer.measure(), [wrap, virtualizer]);

  useEffect(() => {
    if (follow && visible.length > 0) virtualizer.scrollToIndex(visible.length - 1, { align: 'end' });
  }, [follow, visible.length, virtualizer]);

  useLayoutEffect(() => stepEnd('log-commit', renderStarted));

  const onScroll = (event: UIEvent<HTMLDivElement>) => setFollow(isNearBottom(event.currentTarget));
  const copyVisible = () =>
    void copyText(visible.map((line) => line.plain).join('\n'), `Copied ${visible.length} lines`, 'info');

  const statusText = status.current === 'streaming' ? `${visible.length} lines` : status.current;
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
          onClick={() => setFollow(true)}
        >
          <ArrowDownToLine size={14} />
        </button>
      </div>
      <div ref={body} className={`log-body${wrap ? ' wrap' : ''}`} onScroll={onScroll}>
        <div className="log-lines" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => (
            <div
              key={item.key}
              ref={wrap ? virtualizer.measureElement : undefined}
              data-index={item.index}
              className="log-line"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {renderLogLine(visible[item.index], query)}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
