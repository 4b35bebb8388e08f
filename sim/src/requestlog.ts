// A cluster's request log: one entry per request as it arrived (credentials redacted), completed with how it was
// answered. Tests and benchmarks read it through the control API.

import type { IncomingMessage, ServerResponse } from 'node:http';

export interface LogEntry {
  time: string;
  method: string;
  path: string;
  /** The raw query text and its pairs, in the order the client sent them. */
  query: string;
  queryPairs: [string, string][];
  headers: Record<string, string | string[] | undefined>;
  user: string;
  groups: string[];
  verb: string;
  status?: number;
  /** The request body as text, for the writes that read one. */
  body?: string;
  /** Bytes written on the connection for the answer, headers included (what the client had to read). */
  bytes?: number;
  /** The answer's Content-Encoding ("gzip"), when it had one. */
  encoding?: string;
  /** When the answer was complete or its connection closed: with `time`, which requests were under way at once. */
  ended?: string;
}

/** The request's headers with the credentials of Authorization left out (its scheme stays). */
export function redact(headers: IncomingMessage['headers']): LogEntry['headers'] {
  const out: LogEntry['headers'] = { ...headers };
  if (typeof out.authorization === 'string') out.authorization = `${out.authorization.split(' ')[0]} <redacted>`;
  return out;
}

/**
 * The answer's Content-Encoding in its log entry, read when the log is, so that an open watch shows it too. Made
 * apart from the request's handler, whose closures share one scope with the request and its answer: a log entry
 * that held them would keep every answer's buffers for as long as the log lives. Once the answer is closed the
 * entry keeps only the text.
 */
export function logEncoding(log: LogEntry, res: ServerResponse): void {
  let open: ServerResponse | undefined = res;
  let kept: string | undefined;
  const read = (): string | undefined => {
    if (!open) return kept;
    const encoding = open.getHeader('content-encoding');
    return encoding === undefined ? undefined : String(encoding);
  };
  res.once('close', () => {
    kept = read();
    open = undefined;
  });
  Object.defineProperty(log, 'encoding', { enumerable: true, get: read });
}
