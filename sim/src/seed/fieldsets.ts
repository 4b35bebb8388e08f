// Field ownership of a pod as the server records it: the FieldsV1 tree of what one write set or changed, worked out
// from the object before and after the write with the pod's list semantics (which lists are keyed by which
// members, which are atomic). The size of a pod's metadata, and so of its Table row, follows from its spec and
// status this way, as on a real server.

import type { K8sObject } from './meta.js';

type Fields = Record<string, K8sObject>;

/** Lists whose items are told apart by these members; every other list is atomic. */
const LIST_KEYS: Record<string, string[]> = {
  containers: ['name'],
  initContainers: ['name'],
  ephemeralContainers: ['name'],
  ports: ['containerPort', 'protocol'],
  env: ['name'],
  volumeMounts: ['mountPath'],
  volumeDevices: ['devicePath'],
  volumes: ['name'],
  imagePullSecrets: ['name'],
  hostAliases: ['ip'],
  topologySpreadConstraints: ['topologyKey', 'whenUnsatisfiable'],
  resourceClaims: ['name'],
  schedulingGates: ['name'],
  conditions: ['type'],
  podIPs: ['ip'],
  ownerReferences: ['uid'],
};

/** Lists of texts kept as sets. */
const SET_LISTS = new Set(['finalizers']);

/** Structures that are owned as a whole: their members are not listed. */
const ATOMIC_STRUCTS = new Set([
  'ownerReferences',
  'fieldRef',
  'secretKeyRef',
  'configMapKeyRef',
  'resourceFieldRef',
  'requiredDuringSchedulingIgnoredDuringExecution',
  'nodeSelector',
]);

function isMap(value: unknown): value is K8sObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/** "." first, then the members in order of their names, as the server writes them. */
function sorted(node: Fields, isNew: boolean): Fields {
  const out: Fields = isNew ? { '.': {} } : {};
  for (const key of Object.keys(node).sort()) out[key] = node[key];
  return out;
}

/** The member key of a keyed list item: its key members in order of their names, as compact JSON. */
function itemKey(item: K8sObject, keys: string[]): string {
  const picked: K8sObject = {};
  for (const k of [...keys].sort()) if (item[k] !== undefined) picked[k] = item[k];
  return `k:${JSON.stringify(picked)}`;
}

/** The tree of one member's value; undefined when the write left it as it was. */
function member(name: string, after: unknown, before: unknown, existed: boolean): K8sObject | undefined {
  if (existed && same(after, before)) return undefined;
  if (Array.isArray(after)) return list(name, after, Array.isArray(before) ? before : undefined, existed);
  if (isMap(after) && Object.keys(after).length > 0 && !ATOMIC_STRUCTS.has(name)) {
    return sorted(changed(after, isMap(before) ? before : undefined), !existed);
  }
  return {};
}

function list(name: string, after: unknown[], before: unknown[] | undefined, existed: boolean): K8sObject {
  const keys = LIST_KEYS[name];
  const node: Fields = {};
  if (SET_LISTS.has(name)) {
    for (const v of after) if (!before?.some((b) => same(b, v))) node[`v:${JSON.stringify(v)}`] = {};
  } else if (keys === undefined) {
    return {};
  } else {
    for (const item of after as K8sObject[]) {
      const key = itemKey(item, keys);
      const prev = before?.find((b) => isMap(b) && itemKey(b, keys) === key);
      if (prev !== undefined && same(item, prev)) continue;
      node[key] = ATOMIC_STRUCTS.has(name)
        ? {}
        : sorted(changed(item, prev as K8sObject | undefined), prev === undefined);
    }
  }
  return sorted(node, !existed);
}

/** The members of a map that `after` sets or changes relative to `before`. */
function changed(after: K8sObject, before: K8sObject | undefined): Fields {
  const out: Fields = {};
  for (const [key, value] of Object.entries(after)) {
    if (value === undefined) continue;
    const existed = before !== undefined && key in before;
    const node = member(key, value, before?.[key], existed);
    if (node !== undefined) out[`f:${key}`] = node;
  }
  return out;
}

/**
 * The FieldsV1 tree of a write that turned `before` into `after` (both objects with some of "metadata", "spec"
 * and "status"). A member that `before` lacked is new: a map or list of it is marked "." as owned itself.
 */
export function ownedFields(after: K8sObject, before: K8sObject): K8sObject {
  return sorted(changed(after, before), false);
}

/**
 * The fields the creator of a pod owns: its metadata as sent and its spec as the template (or the manifest) says,
 * before admission added the service account's token volume, tolerations and priority. An empty pod has
 * `containers` (the one spec member Go writes even when it is empty), so that list is not new.
 */
export function creatorFields(metadata: K8sObject, templateSpec: K8sObject): K8sObject {
  return ownedFields({ metadata, spec: templateSpec }, { metadata: {}, spec: { containers: null } });
}

/** The status a pod had before the node agent reported: Pending, its QoS class, and the scheduler's condition. */
export function statusBeforeKubelet(status: K8sObject): K8sObject {
  const scheduled = (status.conditions ?? []).filter((c: K8sObject) => c.type === 'PodScheduled');
  const before: K8sObject = { phase: 'Pending' };
  if (scheduled.length > 0) before.conditions = scheduled;
  if (status.qosClass !== undefined) before.qosClass = status.qosClass;
  return before;
}

/** The fields the node agent owns after it reported `status`. */
export function kubeletFields(status: K8sObject): K8sObject {
  return ownedFields({ status }, { status: statusBeforeKubelet(status) });
}

/** The fields the scheduler owns of a pod it could not place: its PodScheduled condition. */
export function schedulerFields(status: K8sObject): K8sObject {
  const scheduled = (status.conditions ?? []).filter((c: K8sObject) => c.type === 'PodScheduled');
  return ownedFields(
    { status: { conditions: scheduled } },
    { status: { phase: 'Pending', qosClass: status.qosClass } },
  );
}
