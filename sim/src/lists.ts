// Lists and single GETs: plain JSON, Table and PartialObjectMetadata; selectors; pagination from one snapshot.

import type { ResourceRepr } from './negotiate.js';
import { goJson } from './json.js';
import type { KindDef } from './kinds.js';
import { SelectorError, selectorsOf, type Matcher } from './selectors.js';
import { statuses, type StatusInit } from './status.js';
import type { Entry, Store } from './store.js';
import { columnsJson, renderTable, rowJson, type IncludeObject } from './tables.js';
import type { Switches } from './config.js';

export interface ListRequest {
  kind: KindDef;
  namespace: string; // '' for all namespaces / cluster scope
  query: URLSearchParams;
  repr: ResourceRepr;
}

export type Answer = { status: StatusInit } | { body: Iterable<string> };

interface Snapshot {
  rv: number;
  entries: Entry[];
}

// Continue tokens are standard base64 (with "+", "/" and "=") of three marker bytes and a JSON document, so that a
// client that does not escape them in the query breaks visibly.
const TOKEN_MARK = Buffer.from([0xfb, 0xef, 0xbf]);

interface TokenBody {
  v: string;
  rv: number;
  start: string;
  snap?: number;
}

function encodeToken(t: TokenBody): string {
  let json = JSON.stringify(t);
  if ((json.length + TOKEN_MARK.length) % 3 === 0) json += ' '; // keeps a "=" of padding in every token
  return Buffer.concat([TOKEN_MARK, Buffer.from(json)]).toString('base64');
}

function decodeToken(token: string): TokenBody {
  const raw = Buffer.from(token, 'base64');
  if (raw.length < 4 || !raw.subarray(0, 3).equals(TOKEN_MARK)) {
    const first = raw.length > 0 ? raw[0] : 0;
    throw new SelectorError(
      `invalid continue token: continue key is not valid: invalid character '\\u00${first.toString(16).padStart(2, '0')}' looking for beginning of value`,
    );
  }
  try {
    const t = JSON.parse(raw.subarray(3).toString('utf8')) as TokenBody;
    if (typeof t.rv !== 'number' || typeof t.start !== 'string') throw new Error('bad fields');
    return t;
  } catch {
    throw new SelectorError('invalid continue token: continue key is not valid: unexpected end of JSON input');
  }
}

/** Index of the first entry whose key is greater than `key`. */
function after(entries: Entry[], key: string): number {
  let lo = 0;
  let hi = entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (entries[mid].key <= key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export class Lister {
  private readonly snapshots = new Map<number, Snapshot>();
  private nextSnapshot = 1;
  private static readonly MAX_SNAPSHOTS = 32;

  constructor(
    private readonly store: Store,
    private readonly switches: Switches,
    private readonly now: () => Date,
  ) {}

  /** Forgets the snapshots of a compacted past, so that their continue tokens expire. */
  compacted(): void {
    for (const [id, snap] of this.snapshots) if (snap.rv <= this.store.compactedRv) this.snapshots.delete(id);
  }

  list(r: ListRequest): Answer {
    const q = r.query;
    let filter: Matcher | undefined;
    try {
      filter = selectorsOf(r.kind.group, r.kind.plural, q);
    } catch (e) {
      return { status: statuses.badRequest((e as Error).message) };
    }
    const limit = Math.max(0, Number.parseInt(q.get('limit') ?? '0', 10) || 0);
    const cont = q.get('continue');
    const resource = this.store.resource(r.kind);

    let snapshot: Snapshot;
    let snapId: number | undefined;
    let start = 0;
    if (cont) {
      let token: TokenBody;
      try {
        token = decodeToken(cont);
      } catch (e) {
        return { status: statuses.badRequest((e as Error).message) };
      }
      const snap = token.snap === undefined ? undefined : this.snapshots.get(token.snap);
      if (token.rv >= 0 && !snap) {
        return { status: statuses.continueExpired(encodeToken({ v: 'meta.k8s.io/v1', rv: -1, start: token.start })) };
      }
      snapshot = snap ?? { rv: this.store.rv, entries: resource.sorted() };
      if (snap) snapId = token.snap;
      start = after(snapshot.entries, token.start);
    } else {
      const rvText = q.get('resourceVersion');
      if (rvText && rvText !== '0') {
        const rv = Number(rvText);
        if (!Number.isInteger(rv) || rv < 0)
          return { status: statuses.badRequest(`invalid resource version: ${rvText}`) };
        if (rv > this.store.rv) return { status: statuses.tooLargeRv(rv, this.store.rv, this.switches.profile) };
        if ((q.get('resourceVersionMatch') === 'Exact' || limit > 0) && rv < this.store.compactedRv)
          return { status: statuses.listTooOld() };
      }
      snapshot = { rv: this.store.rv, entries: resource.sorted() };
    }

    const ns = r.kind.namespaced ? r.namespace : '';
    const matching: Entry[] = [];
    let i = start;
    let remaining = 0;
    let lastKey = '';
    const filtered = Boolean(filter);
    for (; i < snapshot.entries.length; i++) {
      const e = snapshot.entries[i];
      if (ns && e.namespace !== ns) continue;
      if (filter && !filter(e.obj)) continue;
      if (limit > 0 && matching.length === limit) {
        remaining = 1;
        break;
      }
      matching.push(e);
      lastKey = e.key;
    }
    const meta: Record<string, unknown> = { resourceVersion: String(snapshot.rv) };
    if (remaining > 0) {
      snapId ??= this.keep(snapshot);
      meta.continue = encodeToken({ v: 'meta.k8s.io/v1', rv: snapshot.rv, start: lastKey, snap: snapId });
      if (!filtered) {
        let rest = 0;
        for (let j = i; j < snapshot.entries.length; j++) if (!ns || snapshot.entries[j].namespace === ns) rest++;
        meta.remainingItemCount = rest;
      }
    }
    return { body: this.listBody(r, matching, meta) };
  }

  get(r: ListRequest, entry: Entry): string[] {
    switch (r.repr.as) {
      case 'json':
        return [entry.json, '\n'];
      case 'PartialObjectMetadata':
        return [entry.metaJson, '\n'];
      case 'Table': {
        const t = renderTable(r.kind, [entry.obj], this.switches.profile, this.now(), this.switches);
        const include = includeObject(r.query);
        const head = `{"kind":"Table","apiVersion":"meta.k8s.io/${r.repr.version}","metadata":{"resourceVersion":"${entry.rv}"},"columnDefinitions":${columnsJson(t)},"rows":[`;
        return [head, rowJson(t.rows[0], objectOf(entry, include)), ']}\n'];
      }
    }
  }

  private keep(snapshot: Snapshot): number {
    const id = this.nextSnapshot++;
    this.snapshots.set(id, snapshot);
    if (this.snapshots.size > Lister.MAX_SNAPSHOTS) this.snapshots.delete(this.snapshots.keys().next().value!);
    return id;
  }

  /** The list body in pieces, made as they are written: a long Table is printed a slice of rows at a time. */
  private *listBody(r: ListRequest, entries: Entry[], meta: Record<string, unknown>): Generator<string> {
    const metaJson = goJson(meta);
    switch (r.repr.as) {
      case 'json':
        yield `{"kind":"${r.kind.kind}List","apiVersion":"${r.kind.group ? `${r.kind.group}/${r.kind.version}` : r.kind.version}","metadata":${metaJson},"items":[`;
        for (let i = 0; i < entries.length; i++) yield i === 0 ? entries[i].itemJson : `,${entries[i].itemJson}`;
        break;
      case 'PartialObjectMetadata':
        yield `{"kind":"PartialObjectMetadataList","apiVersion":"meta.k8s.io/${r.repr.version}","metadata":${metaJson},"items":[`;
        for (let i = 0; i < entries.length; i++) yield i === 0 ? entries[i].metaJson : `,${entries[i].metaJson}`;
        break;
      case 'Table': {
        const include = includeObject(r.query);
        const now = this.now();
        for (let start = 0; start === 0 || start < entries.length; start += TABLE_SLICE) {
          const slice = entries.slice(start, start + TABLE_SLICE);
          const t = renderTable(
            r.kind,
            slice.map((e) => e.obj),
            this.switches.profile,
            now,
            this.switches,
          );
          if (start === 0)
            yield `{"kind":"Table","apiVersion":"meta.k8s.io/${r.repr.version}","metadata":${metaJson},"columnDefinitions":${columnsJson(t)},"rows":[`;
          let text = '';
          for (let i = 0; i < slice.length; i++)
            text += (start + i === 0 ? '' : ',') + rowJson(t.rows[i], objectOf(slice[i], include));
          yield text;
        }
        break;
      }
    }
    yield ']}\n';
  }
}

/** Rows printed at once for a Table list: small enough that the first bytes go out early. */
const TABLE_SLICE = 2000;

export function includeObject(q: URLSearchParams): IncludeObject {
  const v = q.get('includeObject');
  return v === 'None' || v === 'Object' ? v : 'Metadata';
}

export function objectOf(e: Entry, include: IncludeObject): string {
  return include === 'None' ? 'null' : include === 'Object' ? e.json : e.metaJson;
}
