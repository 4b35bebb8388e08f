// Server-side apply as the API server does it, for the object shapes the simulator serves: the applied
// configuration's field set (FieldsV1), conflicts with the fields other managers own, the merge of the applied
// fields into the live object, the removal of fields the applier owned before and no longer applies, and the
// applier's own "Apply" entry in managedFields; and the apply request as the server answers it.
//
// The schema knowledge is the part of the server's that these objects need: lists of containers, volumes, env
// entries, ports and conditions are merged by their keys, label selectors are atomic, every other list is atomic.

import { parse as parseYaml } from 'yaml';
import { readBody } from './bodies.js';
import { rfc3339 } from './json.js';
import { groupVersion } from './kinds.js';
import { statuses, type StatusInit } from './status.js';
import type { KObject } from './store.js';
import { invalidCauses, invalidStatus } from './validate.js';
import type { WriteRequest } from './writes.js';

/** A FieldsV1 tree: "f:member", "k:{key}" for a keyed list item, "." for the node itself; a leaf is {}. */
export type Fields = { [key: string]: Fields };

export interface ManagedEntry {
  manager: string;
  operation: string;
  apiVersion?: string;
  time?: string;
  fieldsType?: string;
  fieldsV1?: Fields;
  subresource?: string;
}

export interface Conflict {
  entry: ManagedEntry;
  path: string[];
}

function isMap(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The key members of the items of a list named `member`, or undefined for an atomic list. */
function listKeys(member: string, items: unknown[]): string[] | undefined {
  switch (member) {
    case 'containers':
    case 'initContainers':
    case 'ephemeralContainers':
    case 'env':
    case 'volumes':
    case 'imagePullSecrets':
      return ['name'];
    case 'volumeMounts':
      return ['mountPath'];
    case 'conditions':
      return ['type'];
    case 'ports':
      // Container ports are keyed by port and protocol, service ports likewise by their own port.
      return items.some((i) => isMap(i) && 'containerPort' in i) ? ['containerPort', 'protocol'] : ['port', 'protocol'];
    default:
      return undefined;
  }
}

/** Label selectors are replaced whole, never merged member by member. */
function isAtomicMap(member: string): boolean {
  return member === 'selector';
}

/** "k:{...}": the item's key members in name order; a port's protocol defaults to TCP, as the server defaults it. */
function itemKey(keys: string[], item: unknown): string {
  const m = isMap(item) ? item : {};
  const key: Record<string, unknown> = {};
  for (const k of [...keys].sort()) {
    const value = k === 'protocol' ? (m[k] ?? 'TCP') : m[k];
    if (value !== undefined) key[k] = value;
  }
  return `k:${JSON.stringify(key)}`;
}

/** Members the server manages itself: never part of anyone's field set. */
const IGNORED_TOP = new Set(['apiVersion', 'kind', 'status']);
const IGNORED_META = new Set([
  'name',
  'namespace',
  'uid',
  'resourceVersion',
  'generation',
  'creationTimestamp',
  'managedFields',
  'selfLink',
  'deletionTimestamp',
  'deletionGracePeriodSeconds',
]);

function memberFields(value: unknown, member: string): Fields {
  if (isMap(value) && !isAtomicMap(member)) return mapFields(value);
  if (Array.isArray(value)) {
    const keys = listKeys(member, value);
    if (!keys) return {};
    const out: Fields = {};
    for (const item of value) out[itemKey(keys, item)] = { '.': {}, ...(isMap(item) ? mapFields(item) : {}) };
    return out;
  }
  return {};
}

function mapFields(value: Record<string, unknown>): Fields {
  const out: Fields = {};
  for (const [k, v] of Object.entries(value)) out[`f:${k}`] = memberFields(v, k);
  return out;
}

/** The field set of an applied configuration. */
export function appliedFields(config: KObject): Fields {
  const out: Fields = {};
  for (const [k, v] of Object.entries(config)) {
    if (IGNORED_TOP.has(k)) continue;
    if (k === 'metadata') {
      const meta: Fields = {};
      for (const [mk, mv] of Object.entries(isMap(v) ? v : {}))
        if (!IGNORED_META.has(mk)) meta[`f:${mk}`] = memberFields(mv, mk);
      if (Object.keys(meta).length > 0) out['f:metadata'] = meta;
      continue;
    }
    out[`f:${k}`] = memberFields(v, k);
  }
  return out;
}

/** Every leaf of a field set ("." included), as paths of keys. */
function leaves(fields: Fields, prefix: string[] = []): string[][] {
  const out: string[][] = [];
  for (const [k, child] of Object.entries(fields)) {
    const path = [...prefix, k];
    if (Object.keys(child).length === 0) out.push(path);
    else out.push(...leaves(child, path));
  }
  return out;
}

function hasPath(fields: Fields | undefined, path: string[]): boolean {
  let node = fields;
  for (const k of path) {
    node = node?.[k];
    if (!node) return false;
  }
  return Object.keys(node!).length === 0;
}

function withoutPath(fields: Fields, path: string[]): Fields {
  const [head, ...rest] = path;
  if (!(head in fields)) return fields;
  const out = { ...fields };
  if (rest.length === 0) {
    delete out[head];
  } else {
    const inner = withoutPath(fields[head], rest);
    if (Object.keys(inner).length === 0) delete out[head];
    else out[head] = inner;
  }
  return out;
}

/** The value at a field path ("." names the node itself), or undefined. */
function valueAt(obj: unknown, path: string[]): unknown {
  let node: unknown = obj;
  let member = '';
  for (const k of path) {
    if (k === '.') return node;
    if (k.startsWith('f:')) {
      member = k.slice(2);
      node = isMap(node) ? node[member] : undefined;
    } else if (k.startsWith('k:') && Array.isArray(node)) {
      const keys = listKeys(member, node) ?? [];
      node = node.find((item) => itemKey(keys, item) === k);
    } else {
      return undefined;
    }
    if (node === undefined) return undefined;
  }
  return node;
}

/** ".spec.replicas", ".spec.template.spec.containers[name="app"].image": how the server names a field. */
export function pathText(path: string[]): string {
  let out = '';
  for (const k of path) {
    if (k === '.') continue;
    if (k.startsWith('f:')) {
      out += `.${k.slice(2)}`;
    } else if (k.startsWith('k:')) {
      const key = JSON.parse(k.slice(2)) as Record<string, unknown>;
      out += `[${Object.entries(key)
        .map(([n, v]) => `${n}=${JSON.stringify(v)}`)
        .join(',')}]`;
    }
  }
  return out;
}

function sameManager(a: ManagedEntry, manager: string): boolean {
  return a.manager === manager && a.operation === 'Apply' && !a.subresource;
}

/** The fields of `applied` that another manager owns with a different live value. */
export function conflicts(
  live: KObject | undefined,
  config: KObject,
  applied: Fields,
  entries: ManagedEntry[],
  manager: string,
): Conflict[] {
  const out: Conflict[] = [];
  if (!live) return out;
  for (const path of leaves(applied)) {
    if (path[path.length - 1] === '.') continue;
    if (JSON.stringify(valueAt(live, path)) === JSON.stringify(valueAt(config, path))) continue;
    for (const entry of entries) {
      if (!sameManager(entry, manager) && !entry.subresource && hasPath(entry.fieldsV1, path))
        out.push({ entry, path });
    }
  }
  return out;
}

/** The server's name of a manager in a conflict: an applier by name, an updater with its API version. */
function managerText(entry: ManagedEntry): string {
  const name = JSON.stringify(entry.manager);
  return entry.operation === 'Apply' ? name : `${name} using ${entry.apiVersion ?? ''}`;
}

/** The Status of an apply that conflicts, worded as the server words it. */
export function conflictStatus(found: Conflict[]): {
  code: number;
  reason: string;
  message: string;
  details: Record<string, unknown>;
} {
  const causes = found.map((c) => ({
    reason: 'FieldManagerConflict',
    message: `conflict with ${managerText(c.entry)}`,
    field: pathText(c.path),
  }));
  let message: string;
  if (found.length === 1) {
    message = `Apply failed with 1 conflict: conflict with ${managerText(found[0].entry)}: ${pathText(found[0].path)}`;
  } else {
    const byManager = new Map<string, string[]>();
    for (const c of found) {
      const who = managerText(c.entry);
      byManager.set(who, [...(byManager.get(who) ?? []), pathText(c.path)]);
    }
    const lines: string[] = [];
    for (const who of [...byManager.keys()].sort()) {
      lines.push(`conflicts with ${who}:`);
      for (const p of byManager.get(who)!) lines.push(`- ${p}`);
    }
    message = `Apply failed with ${found.length} conflicts: ${lines.join('\n')}`;
  }
  return { code: 409, reason: 'Conflict', message, details: { causes } };
}

/** The applied configuration merged into the live value: maps member by member, keyed lists item by item. */
function merge(live: unknown, applied: unknown, member: string): unknown {
  if (isMap(applied) && isMap(live) && !isAtomicMap(member)) {
    const out: Record<string, unknown> = { ...live };
    for (const [k, v] of Object.entries(applied)) out[k] = merge(live[k], v, k);
    return out;
  }
  if (Array.isArray(applied) && Array.isArray(live)) {
    const keys = listKeys(member, applied);
    if (!keys) return structuredClone(applied);
    const out = [...live];
    for (const item of applied) {
      const at = out.findIndex((l) => itemKey(keys, l) === itemKey(keys, item));
      if (at >= 0) out[at] = merge(out[at], item, '');
      else out.push(structuredClone(item));
    }
    return out;
  }
  return structuredClone(applied);
}

/** Removes the field at `path` from `obj` (a keyed item when the path ends in its "."). */
function removeAt(obj: unknown, path: string[]): void {
  const parentPath = path[path.length - 1] === '.' ? path.slice(0, -2) : path.slice(0, -1);
  const last = path[path.length - 1] === '.' ? path[path.length - 2] : path[path.length - 1];
  const member =
    [...parentPath]
      .reverse()
      .find((k) => k.startsWith('f:'))
      ?.slice(2) ?? '';
  const parent = valueAt(obj, parentPath);
  if (last.startsWith('f:') && isMap(parent)) delete parent[last.slice(2)];
  if (last.startsWith('k:') && Array.isArray(parent)) {
    const keys = listKeys(member, parent) ?? [];
    const at = parent.findIndex((item) => itemKey(keys, item) === last);
    if (at >= 0) parent.splice(at, 1);
  }
}

export interface ApplyResult {
  object: KObject;
  entries: ManagedEntry[];
}

/**
 * Applies `config` for `manager` over `live` (absent: the object is created). With `force` the conflicting fields
 * change owner; the caller has already refused conflicts when not forced.
 */
export function apply(
  live: KObject | undefined,
  config: KObject,
  manager: string,
  apiVersion: string,
  now: Date,
  force: boolean,
): ApplyResult {
  const applied = appliedFields(config);
  let entries: ManagedEntry[] = structuredClone(live?.metadata?.managedFields ?? []);
  if (force) {
    for (const c of conflicts(live, config, applied, entries, manager))
      c.entry.fieldsV1 = withoutPath(c.entry.fieldsV1 ?? {}, c.path);
  }
  const previous = entries.find((e) => sameManager(e, manager))?.fieldsV1 ?? {};
  const { metadata: appliedMeta = {}, ...appliedRest } = config;
  const base: KObject = structuredClone(live ?? { metadata: {} });
  const { managedFields: _drop, ...appliedMetaKept } = appliedMeta as KObject;
  const object = merge(base, { ...appliedRest, metadata: appliedMetaKept }, '') as KObject;
  // Fields this manager applied before and applies no more go, unless someone else owns them too.
  const others = entries.filter((e) => !sameManager(e, manager));
  for (const path of leaves(previous)) {
    if (hasPath(applied, path) || others.some((e) => hasPath(e.fieldsV1, path))) continue;
    removeAt(object, path);
  }
  entries = others.filter((e) => Object.keys(e.fieldsV1 ?? {}).length > 0);
  entries.push({
    manager,
    operation: 'Apply',
    apiVersion,
    time: rfc3339(now),
    fieldsType: 'FieldsV1',
    fieldsV1: applied,
  });
  entries.sort(byServerOrder);
  return { object, entries };
}

/** The server keeps managedFields ordered by operation, time, manager and API version. */
function byServerOrder(a: ManagedEntry, b: ManagedEntry): number {
  const order: [string, string][] = [
    [a.operation, b.operation],
    [a.time ?? '', b.time ?? ''],
    [a.manager, b.manager],
    [a.apiVersion ?? '', b.apiVersion ?? ''],
  ];
  for (const [x, y] of order) if (x !== y) return x < y ? -1 : 1;
  return 0;
}

/** Whether two versions of an object differ in more than the times of their managed-field entries. */
export function changed(before: KObject, after: KObject): boolean {
  const strip = (o: KObject) => ({
    ...o,
    metadata: {
      ...o.metadata,
      managedFields: (o.metadata?.managedFields ?? []).map((e: ManagedEntry) => ({ ...e, time: undefined })),
    },
  });
  return JSON.stringify(strip(before)) !== JSON.stringify(strip(after));
}

export interface ApplyRequest {
  kind: { group: string; version: string; kind: string; namespaced: boolean };
  namespace: string;
  name: string;
  /** The request body (YAML, JSON being YAML) and its query. */
  body: string;
  query: URLSearchParams;
  live: KObject | undefined;
  now: Date;
}

export type ApplyAnswer = { refused: StatusInit } | { object: KObject; create: boolean; unchanged: boolean };

/** Checks an apply request as the server does, in its order, and gives the object to store or the refusal. */
export function serverSideApply(r: ApplyRequest): ApplyAnswer {
  const manager = r.query.get('fieldManager') ?? '';
  if (manager === '') {
    return {
      refused: {
        code: 422,
        reason: 'Invalid',
        message: 'PatchOptions.meta.k8s.io "" is invalid: fieldManager: Required value: is required for apply patch',
        details: {
          group: 'meta.k8s.io',
          kind: 'PatchOptions',
          causes: [
            {
              reason: 'FieldValueRequired',
              message: 'Required value: is required for apply patch',
              field: 'fieldManager',
            },
          ],
        },
      },
    };
  }
  let config: unknown;
  try {
    config = parseYaml(r.body);
  } catch (e) {
    return { refused: statuses.badRequest(`error decoding YAML: ${(e as Error).message.split('\n')[0]}`) };
  }
  if (!isMap(config))
    return { refused: statuses.badRequest('error decoding YAML: the applied configuration is not an object') };
  const apiVersion = groupVersion(r.kind.group, r.kind.version);
  const sent = typeof config.apiVersion === 'string' ? config.apiVersion : '';
  if (sent !== apiVersion) {
    return {
      refused: statuses.badRequest(
        `Incorrect version specified in apply patch. Specified patch version: ${sent}, expected: ${apiVersion}`,
      ),
    };
  }
  const metadata = isMap(config.metadata) ? config.metadata : {};
  if (metadata.managedFields !== undefined && metadata.managedFields !== null)
    return { refused: statuses.badRequest('metadata.managedFields must be nil') };
  if (metadata.name !== r.name)
    return { refused: statuses.badRequest('the name of the object does not match the name on the URL') };
  if (
    r.kind.namespaced &&
    typeof metadata.namespace === 'string' &&
    metadata.namespace !== '' &&
    metadata.namespace !== r.namespace
  ) {
    return {
      refused: statuses.badRequest(
        'the namespace of the provided object does not match the namespace sent on the request',
      ),
    };
  }
  const { status: _status, ...applying } = config as KObject;
  const found = conflicts(r.live, applying, appliedFields(applying), r.live?.metadata?.managedFields ?? [], manager);
  const force = r.query.get('force') === 'true';
  if (found.length > 0 && !force) return { refused: conflictStatus(found) };
  const { object, entries } = apply(r.live, applying, manager, apiVersion, r.now, force);
  object.apiVersion = apiVersion;
  object.kind = r.kind.kind;
  object.metadata.name = r.name;
  if (r.kind.namespaced) object.metadata.namespace = r.namespace;
  object.metadata.managedFields = entries;
  if (!r.live && isMap(object.spec)) object.metadata.generation ??= 1;
  if (r.live && JSON.stringify(object.spec) !== JSON.stringify(r.live.spec)) {
    object.metadata.generation = Number(r.live.metadata.generation ?? 1) + 1;
  }
  return { object, create: !r.live, unchanged: r.live !== undefined && !changed(r.live, object) };
}

/** Server-side apply of one object through the API: created when absent (201), else the applied fields merged in (200). */
export async function serveApply({ req, reply, query, store, target: t }: WriteRequest): Promise<void> {
  const body = await readBody(req);
  const live = store.get(t.kind, t.namespace, t.name);
  const answer = serverSideApply({
    kind: t.kind,
    namespace: t.namespace,
    name: t.name,
    body,
    query,
    live: live?.obj,
    now: store.now(),
  });
  if ('refused' in answer) return reply.status(answer.refused);
  if (answer.unchanged) return reply.send(200, 'application/json', live!.json + '\n');
  const causes = invalidCauses(t.kind.kind, answer.object);
  if (causes.length > 0) return reply.status(invalidStatus(t.kind.kind, t.kind.group, t.name, causes));
  const entry = answer.create ? store.create(t.kind, answer.object) : store.update(t.kind, answer.object);
  return reply.send(answer.create ? 201 : 200, 'application/json', entry.json + '\n');
}
