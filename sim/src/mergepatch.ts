// JSON merge patches (RFC 7386) of one object, as the API server answers them.

import { mediaType, readJson } from './bodies.js';
import { statuses } from './status.js';
import type { KObject } from './store.js';
import { invalidCauses, invalidStatus } from './validate.js';
import type { WriteRequest } from './writes.js';

/** RFC 7386: members of the patch replace the target's, null removes one, an object patch merges into an object. */
export function mergePatch(target: unknown, patch: unknown): unknown {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) return patch;
  const out: Record<string, unknown> =
    target !== null && typeof target === 'object' && !Array.isArray(target)
      ? { ...(target as Record<string, unknown>) }
      : {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete out[key];
    else out[key] = mergePatch(out[key], value);
  }
  return out;
}

/**
 * A JSON merge patch of one object. Other patch types are refused with the server's 415 (they are not simulated).
 * The patched object keeps its identity; a resourceVersion in the patch is a precondition, as for a replace; a
 * changed spec raises metadata.generation.
 */
export async function serveMergePatch({ req, reply, store, target: t }: WriteRequest): Promise<void> {
  if (mediaType(req) !== 'application/merge-patch+json') {
    return reply.status({
      code: 415,
      reason: 'UnsupportedMediaType',
      message: '415: Unsupported Media Type',
      details: {},
    });
  }
  const patch = await readJson(req);
  const entry = store.get(t.kind, t.namespace, t.name);
  if (!entry) return reply.status(statuses.notFound(t.kind.plural, t.name, t.kind.group));
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) {
    return reply.status(statuses.badRequest('json: cannot unmarshal into Go value of type map[string]interface {}'));
  }
  const prev = entry.obj;
  const merged = mergePatch(structuredClone(prev), patch) as KObject;
  // A patch that changes nothing writes nothing: same resourceVersion, no watch event.
  if (JSON.stringify(merged) === JSON.stringify(prev)) return reply.send(200, 'application/json', entry.json + '\n');
  const patchedRv = (patch as KObject).metadata?.resourceVersion;
  merged.metadata = {
    ...merged.metadata,
    name: prev.metadata.name,
    namespace: prev.metadata.namespace,
    uid: prev.metadata.uid,
    resourceVersion: typeof patchedRv === 'string' ? patchedRv : undefined,
  };
  if (!t.kind.namespaced) delete merged.metadata.namespace;
  if (JSON.stringify(merged.spec) !== JSON.stringify(prev.spec)) {
    merged.metadata.generation = Number(prev.metadata.generation ?? 1) + 1;
  }
  const causes = invalidCauses(t.kind.kind, merged);
  if (causes.length > 0) return reply.status(invalidStatus(t.kind.kind, t.kind.group, t.name, causes));
  const written = store.update(t.kind, merged);
  return reply.send(200, 'application/json', written.json + '\n');
}
