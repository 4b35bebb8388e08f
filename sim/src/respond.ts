// Writing answers: the server's common headers, Status errors, and bodies that pass through an armed fault.

import type { IncomingMessage, ServerResponse } from 'node:http';
import { randomUUID } from 'node:crypto';
import type { FaultAction } from './faults.js';
import { statusBody, type StatusInit } from './status.js';

export interface ResponseOptions {
  flowSchemaUid: string;
  priorityLevelUid: string;
  errorBodyNotJson: boolean;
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
    this.res.writeHead(code, h);
  }

  /** A complete body (text, or raw bytes). Goes out in one piece with Content-Length unless a fault changes that. */
  async send(code: number, contentType: string, body: string | Buffer | Iterable<string>, extra: Record<string, string> = {}, error = false): Promise<void> {
    const f = this.fault;
    if (!f || !(f.dropMidBody || f.stall || f.invalidUtf8 || f.splitBytes)) {
      this.headers(code, contentType, extra, error);
      if (typeof body === 'string' || Buffer.isBuffer(body)) this.res.end(body);
      else await this.writePieces(body);
      return;
    }
    let bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : [...body].join(''), 'utf8');
    const half = bytes.length >> 1;
    if (f.invalidUtf8) bytes = Buffer.concat([bytes.subarray(0, half), Buffer.from([0xff, 0xfe, 0xc3]), bytes.subarray(half)]);
    this.headers(code, contentType, extra, error);
    if (f.dropMidBody || f.stall) {
      await this.writeBytes(bytes.subarray(0, half), f.splitBytes === true);
      if (f.dropMidBody) this.res.socket?.destroy();
      else this.stallEnds();
      return; // stalled: the connection stays open until the client closes it or stallMs cuts it
    }
    await this.writeBytes(bytes, f.splitBytes === true);
    this.res.end();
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
