// Field ownership as the server records it on a create or replace that names a field manager: the manager's own
// "Update" entry lists the fields it set or changed, and a body without managedFields keeps the stored entries.

import { rfc3339 } from './json.js';
import type { KObject } from './store.js';

type Fields = Record<string, unknown>;

function isMap(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The FieldsV1 tree of what `next` sets that `prev` did not hold: "f:key" per member, "." for a new map. */
function changedFields(next: Record<string, unknown>, prev: unknown): Fields {
  const out: Fields = {};
  if (!isMap(prev)) out['.'] = {};
  const before = isMap(prev) ? prev : {};
  for (const [key, value] of Object.entries(next)) {
    if (same(value, before[key])) continue;
    out[`f:${key}`] = isMap(value) ? changedFields(value, before[key]) : {};
  }
  return out;
}

function ownedFields(body: KObject, prev: KObject | undefined): Fields {
  const out: Fields = {};
  for (const [key, value] of Object.entries(body)) {
    if (key === 'apiVersion' || key === 'kind' || key === 'status') continue;
    if (key === 'metadata') {
      const meta: Fields = {};
      for (const member of ['labels', 'annotations']) {
        const v = body.metadata?.[member];
        if (isMap(v) && !same(v, prev?.metadata?.[member]))
          meta[`f:${member}`] = changedFields(v, prev?.metadata?.[member]);
      }
      if (Object.keys(meta).length > 0) out['f:metadata'] = meta;
      continue;
    }
    if (same(value, prev?.[key])) continue;
    out[`f:${key}`] = isMap(value) ? changedFields(value, prev?.[key]) : {};
  }
  return out;
}

/** Sets body.metadata.managedFields for a write by `manager` over `prev` (absent for a create). */
export function recordManager(body: KObject, prev: KObject | undefined, manager: string | null, now: Date): void {
  const sent = body.metadata.managedFields;
  const entries: KObject[] = Array.isArray(sent) && sent.length > 0 ? sent : [...(prev?.metadata?.managedFields ?? [])];
  if (manager) {
    const fieldsV1 = ownedFields(body, prev);
    const at = entries.findIndex((e) => e.manager === manager && e.operation === 'Update');
    const entry = {
      manager,
      operation: 'Update',
      apiVersion: body.apiVersion,
      time: rfc3339(now),
      fieldsType: 'FieldsV1',
      fieldsV1,
    };
    if (at >= 0) entries[at] = entry;
    else if (Object.keys(fieldsV1).length > 0) entries.push(entry);
  }
  if (entries.length > 0) body.metadata.managedFields = entries;
  else delete body.metadata.managedFields;
}
