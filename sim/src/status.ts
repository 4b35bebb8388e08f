// Status bodies of failed requests, with the member order and texts of the real server.

export interface StatusInit {
  code: number;
  reason?: string; // absent in a few storage-layer errors
  message: string;
  details?: Record<string, unknown>;
  metadata?: Record<string, unknown>;
}

export function statusObject(s: StatusInit): Record<string, unknown> {
  const out: Record<string, unknown> = {
    kind: 'Status',
    apiVersion: 'v1',
    metadata: s.metadata ?? {},
    status: 'Failure',
    message: s.message,
  };
  if (s.reason !== undefined) out.reason = s.reason;
  if (s.details !== undefined) out.details = s.details;
  out.code = s.code;
  return out;
}

/** The server writes 406 bodies indented (and without the final line feed); every other Status is compact. */
export function statusBody(s: StatusInit, indented = false): string {
  const o = statusObject(s);
  return indented ? JSON.stringify(o, null, 2) : JSON.stringify(o) + '\n';
}

export const REPRESENTATIONS =
  'application/json, application/yaml, application/vnd.kubernetes.protobuf, application/json;stream=watch, application/vnd.kubernetes.protobuf;stream=watch';

export const statuses = {
  notFound: (plural: string, name: string, group = ''): StatusInit => ({
    code: 404,
    reason: 'NotFound',
    message: `${group ? `${plural}.${group}` : plural} "${name}" not found`,
    details: group ? { name, group, kind: plural } : { name, kind: plural },
  }),
  notAcceptableResource: (): StatusInit => ({
    code: 406,
    reason: 'NotAcceptable',
    message: `406: Not Acceptable\n\nAvailable representations: ${REPRESENTATIONS}`,
    details: {},
  }),
  notAcceptableDiscovery: (): StatusInit => ({
    code: 406,
    reason: 'NotAcceptable',
    message:
      'only the following media types are accepted: application/json, application/yaml, application/vnd.kubernetes.protobuf',
  }),
  unsupportedMediaType: (): StatusInit => ({
    code: 415,
    reason: 'UnsupportedMediaType',
    message: '415: Unsupported Media Type',
    details: {},
  }),
  badRequest: (message: string): StatusInit => ({ code: 400, reason: 'BadRequest', message }),
  unauthorized: (): StatusInit => ({ code: 401, reason: 'Unauthorized', message: 'Unauthorized' }),
  methodNotAllowed: (): StatusInit => ({
    code: 405,
    reason: 'MethodNotAllowed',
    message: 'the server does not allow this method on the requested resource',
    details: {},
  }),
  listTooOld: (): StatusInit => ({
    code: 410,
    reason: 'Expired',
    message: 'The resourceVersion for the provided list is too old.',
  }),
  continueExpired: (newToken: string): StatusInit => ({
    code: 410,
    reason: 'Expired',
    metadata: { continue: newToken },
    message:
      'The provided continue parameter is too old to display a consistent list result. You can start a new list without the continue parameter, or use the continue token in this response to retrieve the remainder of the results. Continuing with the provided token results in an inconsistent list - objects that were created, modified, or deleted between the time the first chunk was returned and now may show up in the list.',
  }),
  watchTooOld: (rv: number, oldest: number): StatusInit => ({
    code: 410,
    reason: 'Expired',
    message: `too old resource version: ${rv} (${oldest})`,
  }),
  tooLargeRv: (rv: number, current: number, profile: string): StatusInit =>
    profile === 'v1.28'
      ? { code: 500, message: 'etcdserver: mvcc: required revision is a future revision' }
      : {
          code: 504,
          reason: 'Timeout',
          message: `Timeout: Too large resource version: ${rv}, current: ${current}`,
          details: {
            causes: [{ reason: 'ResourceVersionTooLarge', message: 'Too large resource version' }],
            retryAfterSeconds: 1,
          },
        },
  internal: (message: string): StatusInit => ({
    code: 500,
    reason: 'InternalError',
    message: `Internal error occurred: ${message}`,
    details: { causes: [{ message }] },
  }),
  unavailable: (message = 'the server is currently unable to handle the request'): StatusInit => ({
    code: 503,
    reason: 'ServiceUnavailable',
    message,
    details: {},
  }),
};
