// Writes through the API: create, replace and delete with the server's answers; a patch of one object goes to
// server-side apply or to a JSON merge patch by its media type.

import type { IncomingMessage } from 'node:http';
import { serveApply } from './apply.js';
import { BodyError, mediaType, readJson } from './bodies.js';
import { goJson } from './json.js';
import type { KindDef } from './kinds.js';
import { recordManager } from './managed.js';
import { serveMergePatch } from './mergepatch.js';
import type { Reply } from './respond.js';
import { statuses } from './status.js';
import { StoreError, type Store } from './store.js';
import { invalidCauses, invalidStatus } from './validate.js';

/** What a request path names: a kind, a namespace ('' for none), an object's name ('' for none), a subresource. */
export interface Target {
  kind: KindDef;
  namespace: string;
  name: string;
  sub: string;
}

/** A write as a handler reads it: the request, its answer, its query, the store it changes and what it names. */
export interface WriteRequest {
  req: IncomingMessage;
  reply: Reply;
  query: URLSearchParams;
  store: Store;
  target: Target;
}

/** Serves one write of `verb` (create, update, patch or delete); other verbs are refused with 405. */
export async function serveWrite(w: WriteRequest, verb: string): Promise<void> {
  const t = w.target;
  let objectName = t.name;
  try {
    if (verb === 'delete') return await deleteObject(w);
    if (verb === 'patch' && t.name !== '' && t.sub === '') {
      return await (mediaType(w.req) === 'application/apply-patch+yaml' ? serveApply(w) : serveMergePatch(w));
    }
    if (verb === 'create' || verb === 'update') {
      if (!(w.req.headers['content-type'] ?? '').startsWith('application/json')) {
        return w.reply.status({
          code: 415,
          reason: 'UnsupportedMediaType',
          message:
            'the body of the request was in an unknown format - accepted media types include: application/json, application/yaml, application/vnd.kubernetes.protobuf',
        });
      }
      const body = await readJson(w.req);
      objectName ||= body?.metadata?.name ?? '';
      return await createOrReplace(w, verb, body, objectName);
    }
    return w.reply.status(statuses.methodNotAllowed());
  } catch (e) {
    if (e instanceof StoreError) {
      const details: Record<string, unknown> = { name: objectName };
      if (t.kind.group) details.group = t.kind.group;
      details.kind = e.code === 422 ? t.kind.kind : t.kind.plural;
      return w.reply.status({ code: e.code, reason: e.reason, message: e.message, details });
    }
    if (e instanceof BodyError)
      return w.reply.status(
        statuses.badRequest(`the object provided is unrecognized (must be of type ${t.kind.kind}): ${e.message}`),
      );
    throw e;
  }
}

/** A delete: the object while its finalizers or grace period hold it, a Status once it is gone (pods excepted). */
async function deleteObject({ req, reply, query, store, target: t }: WriteRequest): Promise<void> {
  const body = await readJson(req);
  const { entry, gone } = store.delete(t.kind, t.namespace, t.name, {
    gracePeriodSeconds: numberOr(query.get('gracePeriodSeconds'), body?.gracePeriodSeconds),
    propagationPolicy: query.get('propagationPolicy') ?? body?.propagationPolicy,
  });
  if (gone && t.kind.plural !== 'pods') {
    const details: Record<string, unknown> = { name: t.name };
    if (t.kind.group) details.group = t.kind.group;
    details.kind = t.kind.plural;
    details.uid = entry.obj.metadata.uid;
    return reply.send(
      200,
      'application/json',
      goJson({ kind: 'Status', apiVersion: 'v1', metadata: {}, status: 'Success', details }) + '\n',
    );
  }
  return reply.send(200, 'application/json', entry.json + '\n');
}

/**
 * A create (201) or a replace (200) of the object in the body, checked against the path it was sent to; `name` is
 * the object's name in the path, or else in the body.
 */
async function createOrReplace(
  { reply, query, store, target: t }: WriteRequest,
  verb: 'create' | 'update',
  body: any,
  name: string,
): Promise<void> {
  if (!body || typeof body !== 'object')
    return reply.status(statuses.badRequest(`the object provided is unrecognized (must be of type ${t.kind.kind})`));
  body.metadata ??= {};
  if (t.kind.namespaced) body.metadata.namespace ??= t.namespace;
  if (verb === 'update' && body.metadata.name !== t.name) {
    return reply.status(statuses.badRequest('the name of the object does not match the name on the URL'));
  }
  if (t.kind.namespaced && t.namespace && body.metadata.namespace !== t.namespace) {
    return reply.status(
      statuses.badRequest('the namespace of the provided object does not match the namespace sent on the request'),
    );
  }
  const causes = invalidCauses(t.kind.kind, body);
  if (causes.length > 0) return reply.status(invalidStatus(t.kind.kind, t.kind.group, body.metadata.name, causes));
  recordManager(body, store.get(t.kind, t.namespace, name)?.obj, query.get('fieldManager'), store.now());
  const entry = verb === 'create' ? store.create(t.kind, body) : store.update(t.kind, body);
  return reply.send(verb === 'create' ? 201 : 200, 'application/json', entry.json + '\n');
}

function numberOr(text: string | null, fallback: unknown): number | undefined {
  if (text !== null && text !== '') return Number(text);
  return typeof fallback === 'number' ? fallback : undefined;
}
