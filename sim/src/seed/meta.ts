// Metadata pieces every seeded object shares: times, managedFields entries, owner references.

import type { Rng } from './rng.js';
import { randInt, uuid } from './rng.js';

// Parsed Kubernetes JSON.
export type K8sObject = Record<string, any>;

export interface ResourceRef {
  group: string;
  plural: string;
}

/** Everything a kind's generator needs: randomness, the clock and where objects go. */
export interface SeedContext {
  rng: Rng;
  /** Milliseconds since the epoch; seeded objects are created before it. */
  now: number;
  namespaces: string[];
  /** Names of the nodes pods are placed on. */
  nodes: string[];
}

const TWO_DIGITS = Array.from({ length: 100 }, (_, i) => String(i).padStart(2, '0'));

/** RFC 3339 with whole seconds, as the server writes metav1.Time. Written out by hand: seeding
 *  100k pods formats millions of times, and Date.toISOString is several times slower. */
export function rfc3339(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  const days = Math.floor(seconds / 86400);
  const rest = seconds - days * 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const hh = Math.floor(rest / 3600);
  const mm = Math.floor((rest % 3600) / 60);
  return `${year}-${TWO_DIGITS[month]}-${TWO_DIGITS[day]}T${TWO_DIGITS[hh]}:${TWO_DIGITS[mm]}:${TWO_DIGITS[rest % 60]}Z`;
}

/** RFC 3339 with microseconds, as the server writes metav1.MicroTime. */
export function rfc3339Micro(ms: number): string {
  return new Date(ms).toISOString().replace(/\.(\d{3})Z$/, '.$1000Z');
}

/**
 * A creation time before `now`: most objects are hours to weeks old, some minutes, a few
 * months, which gives the Age column every form the server prints.
 */
export function createdBefore(ctx: SeedContext): number {
  const r = ctx.rng();
  let seconds: number;
  if (r < 0.1) seconds = randInt(ctx.rng, 5, 600);
  else if (r < 0.4) seconds = randInt(ctx.rng, 600, 8 * 3600);
  else if (r < 0.9) seconds = randInt(ctx.rng, 8 * 3600, 30 * 86400);
  else seconds = randInt(ctx.rng, 30 * 86400, 400 * 86400);
  return ctx.now - seconds * 1000;
}

/** Deep-freezes a value that many seeded objects share, so that a change made in place
 *  (instead of on a copy) fails loudly rather than altering every object at once. */
export function shared<T>(value: T): T {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    for (const v of Object.values(value as object)) shared(v);
    Object.freeze(value);
  }
  return value;
}

export function managedField(
  manager: string,
  time: number | string,
  fieldsV1: K8sObject,
  apiVersion = 'v1',
  subresource?: string,
  operation = 'Update',
): K8sObject {
  const entry: K8sObject = {
    manager,
    operation,
    apiVersion,
    time: typeof time === 'string' ? time : rfc3339(time),
    fieldsType: 'FieldsV1',
    fieldsV1,
  };
  if (subresource !== undefined) entry.subresource = subresource;
  return entry;
}

export function ownerRef(apiVersion: string, kind: string, name: string, uid: string): K8sObject {
  return { apiVersion, kind, name, uid, controller: true, blockOwnerDeletion: true };
}

export interface MetaFields {
  name: string;
  namespace?: string;
  generateName?: string;
  uid?: string;
  generation?: number;
  /** Milliseconds, or the RFC 3339 text already made. */
  created: number | string;
  labels?: Record<string, string>;
  annotations?: Record<string, string>;
  ownerReferences?: K8sObject[];
  finalizers?: string[];
  managedFields?: K8sObject[];
}

/** Object metadata in the server's member order; the store assigns resourceVersion. */
export function metadata(ctx: SeedContext, f: MetaFields): K8sObject {
  const m: K8sObject = { name: f.name };
  if (f.generateName !== undefined) m.generateName = f.generateName;
  if (f.namespace !== undefined) m.namespace = f.namespace;
  m.uid = f.uid ?? uuid(ctx.rng);
  if (f.generation !== undefined) m.generation = f.generation;
  m.creationTimestamp = typeof f.created === 'string' ? f.created : rfc3339(f.created);
  if (f.labels !== undefined) m.labels = f.labels;
  if (f.annotations !== undefined) m.annotations = f.annotations;
  if (f.ownerReferences !== undefined) m.ownerReferences = f.ownerReferences;
  if (f.finalizers !== undefined) m.finalizers = f.finalizers;
  if (f.managedFields !== undefined) m.managedFields = f.managedFields;
  return m;
}

/**
 * The fieldsV1 tree that marks members as owned; each path lists its keys separated by
 * spaces ("spec containers k:{\"name\":\"app\"} image"). Nested members below the top
 * level carry the "." entry the server writes for a member that is owned as a whole.
 */
export function fields(paths: string[]): K8sObject {
  const root: K8sObject = {};
  for (const path of paths) {
    let node = root;
    const parts = path.split(' ');
    parts.forEach((part, depth) => {
      const key = part.startsWith('k:') ? part : `f:${part}`;
      if (node[key] === undefined) {
        node[key] = depth >= 1 && depth < parts.length - 1 ? { '.': {} } : {};
      } else if (depth >= 1 && depth < parts.length - 1 && node[key]['.'] === undefined) {
        node[key] = { '.': {}, ...node[key] };
      }
      node = node[key];
    });
  }
  return root;
}

/** The internal address of node number n (0 is the control plane). */
export function nodeAddress(n: number): string {
  const host = 10 + n;
  return `192.168.${49 + (host >> 8)}.${host & 255}`;
}

/** The first three octets of node number n's pod range (a /24 per node). */
export function podRange(n: number): string {
  return `10.${244 + ((n >> 8) % 12)}.${n & 255}`;
}
