// One run of a live table: the streams of one kind in every given cluster, merged into one insertion-ordered map of
// rows and handed on at most once per display frame. A run is never reused: a change of what is watched makes a new
// one, and a stopped run ignores everything that still arrives.
import type { ApiClient } from '../bridge/api';
import { errorText } from '../bridge/ipc';
import { openStream, type OpenStream } from '../bridge/stream';
import type { KindRef, RowEvent, Selectors, TableRow, WatchStarted } from '../bridge/types';
import { emptyFeed, LiveMap, type LiveRow, type RowFeed } from './liveMap';
import { timed } from './stepTimings';

export type { LiveRow } from './liveMap';

// What a run publishes: the rows as a feed of changes (`rows` is the whole list, made when first read), the
// columns, the clusters that have listed once, and each cluster's last error.
export interface WatchState {
  readonly rows: LiveRow[];
  feed: RowFeed;
  columns: string[];
  synced: Set<string>;
  errors: Map<string, string>;
}

function watchState(feed: RowFeed, columns: string[], synced: Set<string>, errors: Map<string, string>): WatchState {
  return {
    get rows() {
      return feed.rows();
    },
    feed,
    columns,
    synced,
    errors,
  };
}

export const emptyWatchState = (): WatchState => watchState(emptyFeed, [], new Set(), new Map());

export type StreamClient = Pick<ApiClient, 'watch' | 'stopStream'>;

export interface WatchTarget {
  contexts: readonly string[];
  kind: KindRef;
  namespace: string;
  options: Selectors;
}

// Texts that many rows repeat (namespaces, statuses, node names, counts) arrive as a new string in every row. Each
// is kept once: a hundred thousand rows hold far less, and the table reads the same few strings when it sorts. A
// pool that fills up (a column of unique texts, such as addresses) starts over.
class TextPool {
  private readonly texts = new Map<string, string>();

  get(text: string): string {
    const kept = this.texts.get(text);
    if (kept !== undefined) return kept;
    if (this.texts.size >= 4096) this.texts.clear();
    this.texts.set(text, text);
    return text;
  }
}

export class WatchRun {
  private readonly live = new LiveMap();
  private columns: string[] = [];
  private readonly synced = new Set<string>();
  private readonly errors = new Map<string, string>();
  private stopped = false;
  private frame: number | undefined;
  private readonly streams: OpenStream[] = [];
  private readonly namespaces = new TextPool();
  // One pool per column.
  private readonly cellTexts: TextPool[] = [];

  constructor(
    private readonly target: WatchTarget,
    private readonly publish: (state: WatchState) => void,
    private readonly client: StreamClient,
  ) {}

  // Starts every cluster's stream together; none waits for another.
  start(): void {
    const { contexts, kind, namespace, options } = this.target;
    for (const context of contexts) {
      const stream = openStream<RowEvent, WatchStarted>(
        (onMessage) => this.client.watch(context, kind, kind.namespaced ? namespace : undefined, onMessage, options),
        (message) => this.receive(context, message),
        {
          stopStream: (id) => this.client.stopStream(id),
          started: ({ columns }) => this.started(columns),
          failed: (error) => this.failed(context, error),
        },
      );
      this.streams.push(stream);
    }
  }

  stop(): void {
    this.stopped = true;
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    this.frame = undefined;
    for (const stream of this.streams) stream.stop();
  }

  private started(columns: string[]): void {
    this.columns = columns;
    this.schedule();
  }

  private failed(context: string, error: unknown): void {
    this.errors.set(context, errorText(error));
    // Counted as synced so that the view stops waiting for a cluster that will send nothing.
    this.synced.add(context);
    this.schedule();
  }

  private receive(context: string, message: RowEvent): void {
    switch (message.type) {
      case 'upsert':
        for (const row of message.rows) this.live.put(this.liveRow(context, row));
        break;
      case 'delete':
        for (const uid of message.uids) this.live.remove(`${context}|${uid}`);
        break;
      case 'synced':
        this.prune(context, new Set(message.uids));
        this.synced.add(context);
        this.errors.delete(context);
        break;
      case 'error':
        this.errors.set(context, message.message);
        break;
    }
    this.schedule();
  }

  private liveRow(context: string, row: TableRow): LiveRow {
    return {
      ...row,
      namespace: row.namespace === null ? null : this.namespaces.get(row.namespace),
      cells: row.cells.map((cell, at) => (this.cellTexts[at] ??= new TextPool()).get(cell)),
      key: `${context}|${row.uid}`,
      context,
    };
  }

  // A full list names every object the cluster still has: rows of that cluster it does not name are gone.
  private prune(context: string, present: Set<string>): void {
    this.live.removeWhere((row) => row.context === context && !present.has(row.uid));
  }

  private schedule(): void {
    if (this.frame !== undefined || this.stopped) return;
    this.frame = requestAnimationFrame(() => this.flush());
  }

  private flush(): void {
    this.frame = undefined;
    if (this.stopped) return;
    // The benchmarks learn how many rows each publish held.
    timed('publish', () => {
      this.live.publish();
      this.publish(watchState(this.live, this.columns, new Set(this.synced), new Map(this.errors)));
      return this.live.size;
    });
  }
}
