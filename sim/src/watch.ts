// Watches: newline-delimited events (plain objects, PartialObjectMetadata or one-row Tables), from a resource
// version or with synthetic ADDED events first, bookmarks, time-outs, and objects that leave a selector as DELETED.

import type { IncomingMessage } from 'node:http';
import type { Switches } from './config.js';
import { goJson } from './json.js';
import { includeObject, objectOf, type ListRequest } from './lists.js';
import { constants as zlibConstants, createGzip } from 'node:zlib';
import { asksGzip, GZIP_HEADERS, GZIP_LEVEL, type Reply } from './respond.js';
import { selectorsOf, type Matcher } from './selectors.js';
import { statusObject, statuses } from './status.js';
import type { Entry, KObject, Store, StoreEvent } from './store.js';
import { columnsJson, renderTable, rowJson, type Rendered } from './tables.js';

export interface WatchInit {
  reply: Reply;
  req: IncomingMessage;
  request: ListRequest;
  store: Store;
  switches: Switches;
  now: () => Date;
  /** The cluster's open watches: this one is in it while it is open. */
  open: Set<OpenWatch>;
}

/**
 * How the control API ends an open watch: "end" as at its time-out, "expire" with an ERROR event 410 first (a
 * server that dropped the watcher's history), "cut" by closing the connection (a dead network path).
 */
export type WatchEnding = 'end' | 'expire' | 'cut';

export interface OpenWatch {
  /** A stall fault or a silent server holds this watch: it sends nothing more, not even its end; only a cut reaches it. */
  readonly stalled: boolean;
  stop(how: WatchEnding): void;
  /** The server hangs: the next event goes out half written, then nothing more. */
  silence(): void;
}

/** Watch events written per second by all watches of the process (for the benchmark figures). */
export const watchStats = { events: 0 };

const DEFAULT_TIMEOUT_S = 1800;
const SLOW_WATCHER_BYTES = 64 << 20;

export async function serveWatch(w: WatchInit): Promise<void> {
  const { reply, request: r, store, switches } = w;
  const q = r.query;
  let filter: Matcher | undefined;
  try {
    filter = selectorsOf(r.kind.group, r.kind.plural, q);
  } catch (e) {
    return reply.status(statuses.badRequest((e as Error).message));
  }
  const sendInitial = q.get('sendInitialEvents') === 'true';
  if (sendInitial && switches.profile === 'v1.28') {
    return reply.status({
      code: 422,
      reason: 'Invalid',
      message: `${r.kind.group ? `${r.kind.kind}.${r.kind.group}` : r.kind.kind} "" is invalid: sendInitialEvents: Forbidden: sendInitialEvents is forbidden for watch unless the WatchList feature gate is enabled`,
      details: {
        kind: r.kind.kind,
        causes: [
          {
            reason: 'FieldValueForbidden',
            message: 'Forbidden: sendInitialEvents is forbidden for watch unless the WatchList feature gate is enabled',
            field: 'sendInitialEvents',
          },
        ],
      },
    });
  }
  const resource = store.resource(r.kind);
  const rvText = q.get('resourceVersion') ?? '';
  const fromStart = rvText === '' || rvText === '0' || sendInitial;
  const fromRv = fromStart ? store.rv : Number(rvText);
  if (!Number.isInteger(fromRv) || fromRv < 0)
    return reply.status(statuses.badRequest(`invalid resource version: ${rvText}`));
  const replay = fromStart ? [] : fromRv > store.rv ? [] : resource.eventsSince(fromRv);
  const tooOld = replay === undefined;
  if (tooOld && switches.watchGoneAtOpen) return reply.status(statuses.watchTooOld(fromRv, resource.oldestRv()));

  const ns = r.kind.namespaced ? r.namespace : '';
  const matches = (e: Entry) => (!ns || e.namespace === ns) && (!filter || filter(e.obj));
  const include = includeObject(q);
  const bookmarks = q.get('allowWatchBookmarks') === 'true';
  const timeoutS = Number(q.get('timeoutSeconds') ?? '') || DEFAULT_TIMEOUT_S;
  const fault = reply.fault;
  const res = reply.res;
  let columnsSent = false;
  let lastRv = fromRv;
  let ended = false;
  let firstLine = true;
  let silenced = false;
  let finish: () => void = () => {};

  // Compressed, each event is flushed on its own: a client must never wait for a compressor's block to fill.
  const gzip =
    switches.compression && switches.compressWatches && asksGzip(w.req) ? createGzip({ level: GZIP_LEVEL }) : undefined;
  reply.headers(200, 'application/json', gzip ? GZIP_HEADERS : {});
  res.flushHeaders();
  if (gzip) {
    gzip.on('error', () => res.destroy());
    gzip.pipe(res);
  }
  const put = (data: string | Buffer) => {
    if (!gzip) return res.write(data);
    const taken = gzip.write(data);
    gzip.flush(zlibConstants.Z_SYNC_FLUSH);
    return taken;
  };
  const end = () => (gzip ? gzip.end() : res.end());

  const writeLine = (line: string) => {
    if (ended) return;
    if (silenced) {
      put(line.slice(0, line.length >> 1));
      ended = true;
      return;
    }
    if (firstLine && fault) {
      firstLine = false;
      if (fault.nonJsonLine) put('this line is not JSON\n');
      if (fault.invalidUtf8) {
        const b = Buffer.from(line);
        put(Buffer.concat([b.subarray(0, b.length >> 1), Buffer.from([0xff, 0xfe]), b.subarray(b.length >> 1)]));
        return;
      }
      if (fault.dropMidBody || fault.stall) {
        put(line.slice(0, line.length >> 1));
        if (fault.dropMidBody) res.socket?.destroy();
        else reply.stallEnds();
        ended = true;
        return;
      }
    }
    if (res.writableLength > SLOW_WATCHER_BYTES) {
      // A client that stops reading is dropped, as the server drops a watcher whose buffer is full.
      finish();
      return;
    }
    if (fault?.splitBytes) {
      // One chunk per byte, gathered into one socket write (a write each would also make a TLS record each).
      const b = Buffer.from(line);
      res.cork();
      for (let i = 0; i < b.length; i++) put(b.subarray(i, i + 1));
      process.nextTick(() => res.uncork());
    } else {
      put(line);
    }
    watchStats.events++;
  };

  const tableEvent = (type: string, rv: number, row: Rendered['rows'][number], object: string) => {
    const defs = columnsSent ? 'null' : columnsJson(renderTable(r.kind, [], switches.profile, w.now(), switches));
    columnsSent = true;
    return `{"type":"${type}","object":{"kind":"Table","apiVersion":"meta.k8s.io/${r.repr.as === 'Table' ? r.repr.version : 'v1'}","metadata":{"resourceVersion":"${rv}"},"columnDefinitions":${defs},"rows":[${rowJson(row, object)}]}}\n`;
  };

  const send = (type: string, entry: Entry) => {
    lastRv = Math.max(lastRv, entry.rv);
    switch (r.repr.as) {
      case 'json':
        return writeLine(`{"type":"${type}","object":${entry.json}}\n`);
      case 'PartialObjectMetadata':
        return writeLine(`{"type":"${type}","object":${entry.metaJson}}\n`);
      case 'Table': {
        const row = renderTable(r.kind, [entry.obj], switches.profile, w.now(), switches).rows[0];
        return writeLine(tableEvent(type, entry.rv, row, objectOf(entry, include)));
      }
    }
  };

  const sendBookmark = (rv: number, initialEnd: boolean) => {
    const metadata: KObject = { resourceVersion: String(rv) };
    if (switches.profile === 'v1.28') metadata.creationTimestamp = null;
    if (initialEnd) metadata.annotations = { 'k8s.io/initial-events-end': 'true' };
    if (r.repr.as === 'Table') {
      const row = renderTable(r.kind, [{ metadata: {} }], switches.profile, w.now(), switches).rows[0];
      writeLine(
        tableEvent(
          'BOOKMARK',
          rv,
          { cells: row.cells },
          goJson({ kind: 'PartialObjectMetadata', apiVersion: 'meta.k8s.io/v1', metadata }),
        ),
      );
    } else {
      const apiVersion = r.kind.group ? `${r.kind.group}/${r.kind.version}` : r.kind.version;
      const obj: KObject = { kind: r.kind.kind, apiVersion, metadata };
      if (r.kind.group === '' && r.kind.plural === 'pods')
        Object.assign(obj, { spec: { containers: null }, status: {} });
      writeLine(`{"type":"BOOKMARK","object":${goJson(obj)}}\n`);
    }
  };

  /** A change as this watcher sees it: an object that starts or stops matching is ADDED or DELETED. */
  const deliver = (ev: StoreEvent) => {
    const now = matches(ev.entry);
    const before = ev.prev !== undefined && ev.type === 'MODIFIED' ? matches(ev.prev) : now;
    if (ev.type === 'MODIFIED' && now && !before) return send('ADDED', ev.entry);
    if (ev.type === 'MODIFIED' && !now && before) return send('DELETED', withRv(ev.prev!, ev.entry.rv));
    if (now) send(ev.type, ev.entry);
  };

  if (tooOld) {
    writeLine(
      `{"type":"ERROR","object":${JSON.stringify(statusObject(statuses.watchTooOld(fromRv, resource.oldestRv())))}}\n`,
    );
    end();
    return;
  }

  if (fromStart) {
    for (const e of resource.sorted()) if (matches(e)) send('ADDED', e);
    if (bookmarks && (sendInitial || switches.profile === 'v1.36')) sendBookmark(store.rv, true);
  } else {
    for (const ev of replay!) deliver(ev);
  }
  resource.listeners.add(deliver);

  const timers: NodeJS.Timeout[] = [];
  const open: OpenWatch = {
    get stalled() {
      return fault?.stall === true || silenced;
    },
    silence: () => {
      silenced = true;
    },
    stop: (how) => {
      if (how === 'cut') {
        res.socket?.destroy();
        return;
      }
      if (how === 'expire')
        writeLine(
          `{"type":"ERROR","object":${JSON.stringify(statusObject(statuses.watchTooOld(lastRv, resource.oldestRv())))}}\n`,
        );
      finish();
    },
  };
  w.open.add(open);
  finish = () => {
    w.open.delete(open);
    if (ended && !res.writable) return;
    ended = true;
    resource.listeners.delete(deliver);
    for (const t of timers) clearTimeout(t);
    if (!res.writableEnded && !fault?.stall && !silenced) end();
  };
  const bookmark = () => {
    // A watch that saw nothing new gets no bookmark from the older server.
    if (switches.profile === 'v1.28' && store.rv <= fromRv && lastRv <= fromRv) return;
    sendBookmark(Math.max(store.rv, lastRv), false);
  };
  if (bookmarks) {
    const interval = Math.max(50, switches.bookmarkIntervalMs);
    const every = setInterval(bookmark, interval);
    timers.push(every as unknown as NodeJS.Timeout);
    const nearEnd = Math.max(timeoutS * 1000 - 2000, timeoutS * 500);
    if (nearEnd < timeoutS * 1000) timers.push(setTimeout(bookmark, nearEnd));
  }
  timers.push(setTimeout(finish, timeoutS * 1000));
  await new Promise<void>((resolve) => {
    res.on('close', () => {
      finish();
      resolve();
    });
  });
}

function withRv(e: Entry, rv: number): Entry {
  const obj: KObject = { ...e.obj, metadata: { ...e.obj.metadata, resourceVersion: String(rv) } };
  return new (e.constructor as typeof Entry)(e.key, e.namespace, e.name, rv, obj);
}
