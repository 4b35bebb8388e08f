// Writing answers: the server's common headers, Status errors, and bodies that pass through an armed fault.

import type { IncomingMessage, ServerResponse } from 'node:http';
import { randomUUID } from 'node:crypto';
import { pipeline } from 'node:stream/promises';
import { promisify } from 'node:util';
import { createGzip, gzip } from 'node:zlib';
import type { FaultAction } from './faults.js';
import { statusBody, type StatusInit } from './status.js';

export interface ResponseOptions {
  flowSchemaUid: string;
  priorityLevelUid: string;
  errorBodyNotJson: boolean;
  /** Whether answers are compressed for clients that ask. */
  compression: boolean;
}

/** A real server compresses only answers larger than this, and at gzip's fastest level: least CPU, nearly the same size. */
export const GZIP_THRESHOLD = 128 * 1024;
export const GZIP_LEVEL = 1;
export const GZIP_HEADERS = { 'Content-Encoding': 'gzip', Vary: 'Accept-Encoding' };
const gzipped = promisify(gzip);

/** Whether the request asks for gzip as a real server reads Accept-Encoding: one of its comma-separated tokens is "gzip". */
export function asksGzip(req: IncomingMessage): boolean {
  const header = req.headers['accept-encoding'];
  return typeof header === 'string' && header.split(',').some((token) => token.trim() === 'gzip');
}

// Lets other I/O run (a timer of 0 ms would wait at least 1 ms each time).
const yieldToIo = () => new Promise((r) => setImmediate(r));

export class Reply {
  constructor(
    readonly req: IncomingMessage,
    readonly res: ServerResponse,
    readonly opts: ResponseOptions,
    readonly fault: FaultAction | undefined,
  ) {}

  headers(code: number, contentType: string, extra: Record<string, string> = {}, error = false): void {
    const h: Record<string, string> = {
      'Audit-Id': randomUUID(),
      'Cache-Control': 'no-cache, private',
      'Content-Type': contentType,
      'X-Kubernetes-Pf-Flowschema-Uid': this.opts.flowSchemaUid,
      'X-Kubernetes-Pf-Prioritylevel-Uid': this.opts.priorityLevelUid,
      ...extra,
    };
    if (error) h['X-Content-Type-Options'] = 'nosniff';
    // Set one by one (rather than given to writeHead) so that the request log can read them back.
    for (const [name, value] of Object.entries(h)) this.res.setHeader(name, value);
    this.res.writeHead(code);
  }

  /**
   * A complete body (text, or raw bytes). Goes out in one piece with Content-Length unless it is compressed (a
   * large answer to a client that asks for gzip) or a fault changes that.
   */
  async send(
    code: number,
    contentType: string,
    body: string | Buffer | Iterable<string>,
    extra: Record<string, string> = {},
    error = false,
  ): Promise<void> {
    const f = this.fault;
    const compress = this.opts.compression && asksGzip(this.req);
    if (!f || !(f.dropMidBody || f.stall || f.invalidUtf8 || f.splitBytes || f.endEarly)) {
      if (compress) return this.sendCompressible(code, contentType, body, extra, error);
      this.headers(code, contentType, extra, error);
      if (typeof body === 'string' || Buffer.isBuffer(body)) this.res.end(body);
      else await this.writePieces(body);
      return;
    }
    let bytes = Buffer.isBuffer(body)
      ? body
      : Buffer.from(typeof body === 'string' ? body : [...body].join(''), 'utf8');
    // Bytes that are not UTF-8 are in the answer itself; the cuts and splits happen on the wire, to the compressed
    // bytes when the answer is compressed.
    if (f.invalidUtf8)
      bytes = Buffer.concat([
        bytes.subarray(0, bytes.length >> 1),
        Buffer.from([0xff, 0xfe, 0xc3]),
        bytes.subarray(bytes.length >> 1),
      ]);
    if (compress && bytes.length > GZIP_THRESHOLD) {
      bytes = await gzipped(bytes, { level: GZIP_LEVEL });
      extra = { ...extra, ...GZIP_HEADERS };
    }
    const half = bytes.length >> 1;
    this.headers(code, contentType, extra, error);
    if (f.dropMidBody || f.stall) {
      await this.writeBytes(bytes.subarray(0, half), f.splitBytes === true);
      if (f.dropMidBody) this.res.socket?.destroy();
      else this.stallEnds();
      return; // stalled: the connection stays open until the client closes it or stallMs cuts it
    }
    await this.writeBytes(f.endEarly ? bytes.subarray(0, half) : bytes, f.splitBytes === true);
    this.res.end();
  }

  /**
   * A body for a client that asks for gzip: compressed as it goes out once more than the threshold of it is known,
   * otherwise sent as it is.
   */
  private async sendCompressible(
    code: number,
    contentType: string,
    body: string | Buffer | Iterable<string>,
    extra: Record<string, string>,
    error: boolean,
  ): Promise<void> {
    const pieces = (typeof body === 'string' || Buffer.isBuffer(body) ? [body] : body)[Symbol.iterator]();
    const head: (string | Buffer)[] = [];
    let size = 0;
    let next = pieces.next();
    for (; !next.done && size <= GZIP_THRESHOLD; next = pieces.next()) {
      head.push(next.value);
      size += Buffer.byteLength(next.value);
    }
    if (size <= GZIP_THRESHOLD) {
      this.headers(code, contentType, extra, error);
      this.res.end(
        head.length === 1 ? head[0] : Buffer.concat(head.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p)))),
      );
      return;
    }
    this.headers(code, contentType, { ...extra, ...GZIP_HEADERS }, error);
    const rest = next;
    async function* source(): AsyncGenerator<string | Buffer> {
      yield* head;
      let batch = '';
      for (let p = rest; !p.done; p = pieces.next()) {
        batch += p.value;
        if (batch.length >= 1 << 20) {
          yield batch;
          batch = '';
        }
      }
      if (batch) yield batch;
    }
    try {
      // Large output pieces: each piece is a trip to the thread pool, which a busy machine makes slow.
      await pipeline(source(), createGzip({ level: GZIP_LEVEL, chunkSize: 1 << 20 }), this.res);
    } catch {
      // The client went before the end: nothing is left to answer.
    }
  }

  /** A stall with `stallMs` ends in a cut connection once that time has passed. */
  stallEnds(): void {
    const ms = this.fault?.stallMs;
    if (ms === undefined) return;
    const socket = this.res.socket;
    setTimeout(() => socket?.destroy(), ms).unref();
  }

  /** Long bodies go out in pieces (chunked), yielding to the event loop between them. */
  private async writePieces(pieces: Iterable<string>): Promise<void> {
    let batch = '';
    for (const p of pieces) {
      batch += p;
      if (batch.length >= 1 << 20) {
        if (this.res.destroyed) return;
        if (!this.res.write(batch)) await this.drained();
        batch = '';
      }
    }
    this.res.end(batch);
  }

  /** Resolves when the socket takes more data, or when the client has gone. */
  private drained(): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        this.res.off('drain', done);
        this.res.off('close', done);
        resolve();
      };
      this.res.once('drain', done);
      this.res.once('close', done);
    });
  }

  private async writeBytes(bytes: Buffer, oneByOne: boolean): Promise<void> {
    if (!oneByOne) {
      this.res.write(bytes);
      return;
    }
    for (let i = 0; i < bytes.length && !this.res.destroyed; i++) {
      if (!this.res.write(bytes.subarray(i, i + 1))) await this.drained();
      if (i % 64 === 63) await yieldToIo();
    }
  }

  /** An API error: a Status object, or its message as text when the cluster's switch asks for non-JSON errors. */
  async status(s: StatusInit, indented = false): Promise<void> {
    if (this.opts.errorBodyNotJson) {
      await this.send(s.code, 'text/plain; charset=utf-8', `${s.message}\n`, {}, true);
      return;
    }
    await this.send(s.code, 'application/json', statusBody(s, indented), {}, true);
  }

  async notFoundPage(): Promise<void> {
    await this.send(404, 'text/plain; charset=utf-8', '404 page not found\n', {}, true);
  }
}
