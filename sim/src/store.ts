// The object store of one cluster: one global resource version, the objects of every resource kept together with
// their serialised JSON (lists and watches only copy strings), and a per-resource history of events for watches.

import { randomUUID } from 'node:crypto';
import { goJson, rfc3339 } from './json.js';
import { groupVersion, resourceKey } from './kinds.js';

export type KObject = Record<string, any>;

export interface ResourceRef {
  group: string;
  version: string;
  kind: string;
  plural: string;
  namespaced: boolean;
}

/** One stored object version. Never changed after it is made: a change makes a new entry. */
export class Entry {
  private meta?: string;
  private item?: string;
  constructor(
    readonly key: string,
    readonly namespace: string,
    readonly name: string,
    readonly rv: number,
    readonly obj: KObject,
  ) {}

  /** The object's JSON without kind and apiVersion: how list items are written. Made when first asked for: a
   *  table of 100k pods never needs the whole objects, and their texts would take gigabytes. */
  get itemJson(): string {
    if (this.item === undefined) {
      const { kind: _kind, apiVersion: _apiVersion, ...item } = this.obj;
      this.item = goJson(item);
    }
    return this.item;
  }

  /** The object's JSON with kind and apiVersion first: single GETs and watch events. */
  get json(): string {
    const head = `{"kind":${JSON.stringify(this.obj.kind)},"apiVersion":${JSON.stringify(this.obj.apiVersion)}`;
    return this.itemJson === '{}' ? `${head}}` : `${head},${this.itemJson.slice(1)}`;
  }

  /** The object as `PartialObjectMetadata` (full metadata, no spec or status). */
  get metaJson(): string {
    this.meta ??= `{"kind":"PartialObjectMetadata","apiVersion":"meta.k8s.io/v1","metadata":${goJson(this.obj.metadata)}}`;
    return this.meta;
  }
}

export type EventType = 'ADDED' | 'MODIFIED' | 'DELETED';

export interface StoreEvent {
  type: EventType;
  rv: number;
  entry: Entry;
  /** The version before the change (MODIFIED and DELETED), so that a watch can tell an object that left its selector. */
  prev?: Entry;
}

export type Listener = (event: StoreEvent) => void;

export class StoreError extends Error {
  constructor(
    readonly code: 404 | 409 | 422,
    readonly reason: 'NotFound' | 'AlreadyExists' | 'Conflict' | 'Invalid',
    message: string,
  ) {
    super(message);
  }
}

export class ResourceStore {
  readonly items = new Map<string, Entry>();
  readonly listeners = new Set<Listener>();
  history: StoreEvent[] = [];
  /** Watches from a resource version below this one can no longer be replayed. */
  historyStart: number;
  private sortedKeys?: string[];

  constructor(
    readonly ref: ResourceRef,
    startRv: number,
  ) {
    this.historyStart = startRv;
  }

  /** The current objects in key order (namespace, then name), as the server lists them. */
  sorted(): Entry[] {
    return this.keys().map((k) => this.items.get(k)!);
  }

  /** The object at `index` in key order: what churn picks from, without copying every object for each pick. */
  at(index: number): Entry | undefined {
    const key = this.keys()[index];
    return key === undefined ? undefined : this.items.get(key);
  }

  private keys(): string[] {
    this.sortedKeys ??= [...this.items.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return this.sortedKeys;
  }

  // Keeps the key order up to date in place: sorting every key again after each creation or deletion would make
  // steady churn cost the size of the store for each change.
  private reorder(event: StoreEvent): void {
    if (!this.sortedKeys || event.type === 'MODIFIED') return;
    const keys = this.sortedKeys;
    const key = event.entry.key;
    let lo = 0;
    let hi = keys.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (keys[mid] < key) lo = mid + 1;
      else hi = mid;
    }
    const present = keys[lo] === key;
    if (event.type === 'DELETED' && present) keys.splice(lo, 1);
    else if (event.type === 'ADDED' && !present) keys.splice(lo, 0, key);
  }

  record(event: StoreEvent, historyLimit: number): void {
    this.reorder(event);
    this.history.push(event);
    // Trimmed in batches: copying a long history on every event would make each change cost its length.
    if (this.history.length > historyLimit + Math.max(1024, historyLimit >> 3)) {
      const drop = this.history.length - historyLimit;
      this.historyStart = this.history[drop - 1].rv;
      this.history = this.history.slice(drop);
    }
    for (const listener of this.listeners) listener(event);
  }

  /** Events after `rv`, or undefined when some of them are already forgotten. */
  eventsSince(rv: number): StoreEvent[] | undefined {
    if (rv < this.historyStart) return undefined;
    let lo = 0;
    let hi = this.history.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.history[mid].rv <= rv) lo = mid + 1;
      else hi = mid;
    }
    return this.history.slice(lo);
  }

  /** Oldest resource version a watch may still start from (shown in "too old resource version" messages). */
  oldestRv(): number {
    return this.history.length > 0 ? this.history[0].rv : this.historyStart;
  }
}

export interface DeleteOptions {
  gracePeriodSeconds?: number;
  propagationPolicy?: string;
}

export class Store {
  rv = 100;
  compactedRv = 0;
  historyLimit = 100_000;
  private readonly resources = new Map<string, ResourceStore>();
  private readonly timers = new Set<NodeJS.Timeout>();

  constructor(readonly now: () => Date = () => new Date()) {}

  resource(ref: ResourceRef): ResourceStore {
    const key = resourceKey(ref.group, ref.plural);
    let store = this.resources.get(key);
    if (!store) {
      store = new ResourceStore(ref, this.compactedRv);
      this.resources.set(key, store);
    }
    return store;
  }

  existing(group: string, plural: string): ResourceStore | undefined {
    return this.resources.get(resourceKey(group, plural));
  }

  /** Creates the object; a name that exists is AlreadyExists. */
  create(ref: ResourceRef, obj: KObject): Entry {
    const store = this.resource(ref);
    const { key } = this.identity(ref, obj);
    if (store.items.has(key)) {
      throw new StoreError(409, 'AlreadyExists', `${qualifiedPlural(ref)} "${obj.metadata.name}" already exists`);
    }
    return this.write(store, obj, undefined);
  }

  /** Creates or replaces the object (seeding and churn). */
  put(ref: ResourceRef, obj: KObject): Entry {
    const store = this.resource(ref);
    const { key } = this.identity(ref, obj);
    return this.write(store, obj, store.items.get(key));
  }

  /** Replaces an existing object; a resourceVersion in the body must match the stored one. */
  update(ref: ResourceRef, obj: KObject): Entry {
    const store = this.resource(ref);
    const { key } = this.identity(ref, obj);
    const prev = store.items.get(key);
    if (!prev) throw new StoreError(404, 'NotFound', `${qualifiedPlural(ref)} "${obj.metadata.name}" not found`);
    const sent = obj.metadata.resourceVersion;
    if (sent !== undefined && sent !== '' && sent !== String(prev.rv)) {
      throw new StoreError(
        409,
        'Conflict',
        `Operation cannot be fulfilled on ${qualifiedPlural(ref)} "${obj.metadata.name}": the object has been modified; please apply your changes to the latest version and try again`,
      );
    }
    const merged = {
      ...obj,
      metadata: { ...obj.metadata, uid: prev.obj.metadata.uid, creationTimestamp: prev.obj.metadata.creationTimestamp },
    };
    if (prev.obj.metadata.deletionTimestamp) {
      merged.metadata.deletionTimestamp = prev.obj.metadata.deletionTimestamp;
      merged.metadata.deletionGracePeriodSeconds = prev.obj.metadata.deletionGracePeriodSeconds;
    }
    return this.finishIfReleased(store, this.write(store, merged, prev));
  }

  get(ref: ResourceRef, namespace: string, name: string): Entry | undefined {
    return this.existing(ref.group, ref.plural)?.items.get(ref.namespaced ? `${namespace}/${name}` : name);
  }

  /**
   * Deletes as the server does: an object with finalizers, or a pod bound to a node with a grace period, only gets
   * its deletionTimestamp (and goes when the finalizers are gone or the grace period ends); anything else goes now.
   */
  delete(ref: ResourceRef, namespace: string, name: string, opts: DeleteOptions = {}): { entry: Entry; gone: boolean } {
    const store = this.resource(ref);
    const key = ref.namespaced ? `${namespace}/${name}` : name;
    const prev = store.items.get(key);
    if (!prev) throw new StoreError(404, 'NotFound', `${qualifiedPlural(ref)} "${name}" not found`);
    const meta = prev.obj.metadata;
    const isPod = ref.group === '' && ref.plural === 'pods';
    const isBoundPod = isPod && Boolean(prev.obj.spec?.nodeName);
    const defaultGrace = isBoundPod ? Number(prev.obj.spec?.terminationGracePeriodSeconds ?? 30) : 0;
    let grace = opts.gracePeriodSeconds ?? defaultGrace;
    if (!isBoundPod) grace = 0;
    const finalizers: string[] = [...(meta.finalizers ?? [])];
    if (
      opts.propagationPolicy === 'Foreground' &&
      !finalizers.includes('foregroundDeletion') &&
      ref.plural !== 'pods'
    ) {
      finalizers.push('foregroundDeletion');
    }
    if (meta.deletionTimestamp) {
      // Already terminating: a zero grace period ends it now, anything else leaves it as it is.
      if (grace === 0 && finalizers.length === 0) {
        const marked = isBoundPod ? this.write(store, this.deletionMarked(prev.obj, 0, finalizers), prev) : prev;
        return { entry: this.remove(store, marked), gone: true };
      }
      return { entry: prev, gone: false };
    }
    if (finalizers.length === 0 && grace === 0) {
      // A bound pod is marked first and then removed (two events), as the kubelet-less server does it; an unbound
      // pod goes at once, carrying its deletion marks.
      if (isBoundPod)
        return {
          entry: this.remove(store, this.write(store, this.deletionMarked(prev.obj, 0, finalizers), prev)),
          gone: true,
        };
      if (isPod)
        return { entry: this.write(store, this.deletionMarked(prev.obj, 0, finalizers), prev, true), gone: true };
      return { entry: this.remove(store, prev), gone: true };
    }
    const marked = this.write(store, this.deletionMarked(prev.obj, grace, finalizers), prev);
    if (grace > 0 && finalizers.length === 0) this.later(grace * 1000, () => this.expireGrace(store, key, marked.rv));
    return { entry: marked, gone: false };
  }

  /** Forgets every watch event up to the current resource version: older watches and continue tokens expire. */
  compact(): number {
    this.compactedRv = this.rv;
    for (const store of this.resources.values()) {
      store.history = [];
      store.historyStart = this.rv;
    }
    return this.rv;
  }

  close(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  private identity(ref: ResourceRef, obj: KObject): { key: string } {
    const name = obj?.metadata?.name;
    if (typeof name !== 'string' || name === '')
      throw new StoreError(422, 'Invalid', 'metadata.name: Required value: name or generateName is required');
    if (ref.namespaced && !obj.metadata.namespace)
      throw new StoreError(422, 'Invalid', 'metadata.namespace: Required value');
    return { key: ref.namespaced ? `${obj.metadata.namespace}/${name}` : name };
  }

  private write(store: ResourceStore, obj: KObject, prev: Entry | undefined, deleting = false): Entry {
    const ref = store.ref;
    const rv = ++this.rv;
    const metadata = { ...obj.metadata };
    if (!ref.namespaced) delete metadata.namespace;
    metadata.uid ??= prev?.obj.metadata.uid ?? randomUUID();
    metadata.resourceVersion = String(rv);
    metadata.creationTimestamp ??= prev?.obj.metadata.creationTimestamp ?? rfc3339(this.now());
    const { kind: _kind, apiVersion: _apiVersion, metadata: _metadata, ...rest } = obj;
    const item: KObject = { metadata, ...rest };
    const full: KObject = { kind: ref.kind, apiVersion: groupVersion(ref.group, ref.version), ...item };
    const key = ref.namespaced ? `${metadata.namespace}/${metadata.name}` : metadata.name;
    const entry = new Entry(key, ref.namespaced ? metadata.namespace : '', metadata.name, rv, full);
    if (deleting) {
      store.items.delete(key);
      store.record({ type: 'DELETED', rv, entry, prev }, this.historyLimit);
    } else {
      store.items.set(key, entry);
      store.record({ type: prev ? 'MODIFIED' : 'ADDED', rv, entry, prev }, this.historyLimit);
    }
    return entry;
  }

  private remove(store: ResourceStore, prev: Entry): Entry {
    return this.write(store, prev.obj, prev, true);
  }

  private deletionMarked(obj: KObject, grace: number, finalizers: string[]): KObject {
    const metadata: KObject = {
      ...obj.metadata,
      deletionTimestamp: rfc3339(new Date(this.now().getTime() + grace * 1000)),
      deletionGracePeriodSeconds: grace,
    };
    if (finalizers.length > 0) metadata.finalizers = finalizers;
    return { ...obj, metadata };
  }

  /** A terminating object whose last finalizer was removed goes away. */
  private finishIfReleased(store: ResourceStore, entry: Entry): Entry {
    const meta = entry.obj.metadata;
    if (!meta.deletionTimestamp || (meta.finalizers ?? []).length > 0) return entry;
    const graceLeft = Date.parse(meta.deletionTimestamp) - this.now().getTime();
    if (graceLeft > 0 && store.ref.plural === 'pods') return entry;
    return this.remove(store, entry);
  }

  private expireGrace(store: ResourceStore, key: string, rv: number): void {
    const current = store.items.get(key);
    if (
      current &&
      current.obj.metadata.deletionTimestamp &&
      (current.obj.metadata.finalizers ?? []).length === 0 &&
      current.rv >= rv
    ) {
      this.remove(store, current);
    }
  }

  private later(ms: number, fn: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    t.unref();
    this.timers.add(t);
  }
}

/** "pods", "deployments.apps": how error messages name a resource. */
export function qualifiedPlural(ref: { group: string; plural: string }): string {
  return ref.group ? `${ref.plural}.${ref.group}` : ref.plural;
}
