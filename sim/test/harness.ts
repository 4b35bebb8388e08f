// Starts the simulator as a child process for a test and talks to it: control API, raw HTTPS requests, kubectl.

import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const MAIN = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');
const KUBECTL = '/usr/bin/kubectl';

/** kubectl, the reference client; a test that needs it fails when it is missing (scripts/setup.sh installs it). */
export function kubectlPath(): string {
  if (!existsSync(KUBECTL)) throw new Error(`kubectl is not installed (no ${KUBECTL}): scripts/setup.sh installs it`);
  return KUBECTL;
}

export interface SimInfo {
  kubeconfig: string;
  control: string;
  clusters: { name: string; port: number; server: string; ca: string; contexts: string[] }[];
  contexts: { name: string; cluster: string; user: string; namespace?: string }[];
}

export interface RawResponse {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  bytes: Buffer;
}

export interface Stream {
  lines: string[];
  done: Promise<string[]>;
  /** Once the stream is over: whether its body ended properly (false: the connection was cut or stopped). */
  complete: Promise<boolean>;
  opened: Promise<{ status: number; headers: Record<string, string | string[] | undefined> }>;
  stop(): void;
}

export class Sim {
  private constructor(
    readonly info: SimInfo,
    private readonly child: ChildProcess,
  ) {}

  static async start(args: string[] = []): Promise<Sim> {
    const child = spawn(process.execPath, [MAIN, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = createInterface({ input: child.stdout! });
    const first = await new Promise<string>((resolve, reject) => {
      lines.once('line', resolve);
      child.once('exit', (code) => reject(new Error(`simulator exited with ${code}`)));
    });
    return new Sim(JSON.parse(first) as SimInfo, child);
  }

  get cluster() {
    return this.info.clusters[0];
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once('exit', r));
    this.child.stdin!.end();
    await exited;
  }

  /** Closing standard input is how tests stop the simulator; this tells whether it is still running. */
  get running(): boolean {
    return this.child.exitCode === null;
  }

  async control(method: string, path: string, body?: unknown): Promise<any> {
    const res = await fetch(this.info.control + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${JSON.stringify(json)}`);
    return json;
  }

  /** Bearer token of a kubeconfig user ("sim-1-token", "sim-1-restricted"). */
  token(user: string): string {
    const text = readFileSync(this.info.kubeconfig, 'utf8');
    const at = text.indexOf(`- name: "${user}"`);
    const m = /token: "([^"]+)"/.exec(text.slice(at));
    if (at < 0 || !m) throw new Error(`no token for ${user}`);
    return m[1];
  }

  /** A raw HTTPS request to a cluster, as the admin (bearer token) unless other headers are given. */
  request(
    path: string,
    headers: Record<string, string> = {},
    opts: { cluster?: number; method?: string; body?: string } = {},
  ): Promise<RawResponse> {
    const c = this.info.clusters[opts.cluster ?? 0];
    const h: Record<string, string> = { Authorization: `Bearer ${this.token(`${c.name}-token`)}`, ...headers };
    if (h.Authorization === '') delete h.Authorization;
    // Node sends a DELETE body without a length unless told, which the server then reads as the next request.
    if (opts.body !== undefined) h['Content-Length'] ??= String(Buffer.byteLength(opts.body));
    return new Promise((resolve, reject) => {
      const req = httpsRequest(
        { host: '127.0.0.1', port: c.port, path, method: opts.method ?? 'GET', headers: h, ca: readFileSync(c.ca) },
        (res) => {
          const chunks: Buffer[] = [];
          res.on('data', (d: Buffer) => chunks.push(d));
          res.on('end', () => {
            const bytes = Buffer.concat(chunks);
            resolve({ status: res.statusCode ?? 0, headers: res.headers, body: bytes.toString('utf8'), bytes });
          });
          res.on('error', reject);
        },
      );
      req.on('error', reject);
      req.end(opts.body);
    });
  }

  /**
   * Opens a streaming request (a watch) and collects its lines until it ends, `stop()` is called, or `until` says
   * enough. The status and headers come in `opened`.
   */
  stream(path: string, headers: Record<string, string> = {}, until?: (lines: string[]) => boolean): Stream {
    const c = this.info.clusters[0];
    const h: Record<string, string> = { Authorization: `Bearer ${this.token(`${c.name}-token`)}`, ...headers };
    const lines: string[] = [];
    let stop: () => void = () => {};
    let opened!: Promise<{ status: number; headers: Record<string, string | string[] | undefined> }>;
    let ended = false;
    const done = new Promise<string[]>((resolve, reject) => {
      opened = new Promise((resolveOpen) => {
        const req = httpsRequest(
          { host: '127.0.0.1', port: c.port, path, headers: h, ca: readFileSync(c.ca) },
          (res) => {
            resolveOpen({ status: res.statusCode ?? 0, headers: res.headers });
            let partial = '';
            res.setEncoding('utf8');
            res.on('data', (d: string) => {
              partial += d;
              let nl: number;
              while ((nl = partial.indexOf('\n')) >= 0) {
                lines.push(partial.slice(0, nl));
                partial = partial.slice(nl + 1);
              }
              if (until?.(lines)) req.destroy();
            });
            res.on('end', () => {
              ended = true;
              resolve(partial ? [...lines, partial] : lines);
            });
            res.on('close', () => resolve(lines));
          },
        );
        req.on('error', (e) => (req.destroyed ? resolve(lines) : reject(e)));
        stop = () => req.destroy();
        req.end();
      });
    });
    const complete = done.then(
      () => ended,
      () => false,
    );
    return { lines, done, complete, opened, stop: () => stop() };
  }

  /**
   * kubectl for a command that does not end by itself (a watch): its output is read as it comes, and the process is
   * ended (by its id) once `enough` holds for what it wrote so far. The limit only guards against a hang: `reached`
   * tells whether `enough` was met.
   */
  kubectlUntil(
    args: string[],
    enough: (stdout: string) => boolean,
    limitMs = 60_000,
  ): Promise<{ reached: boolean; stdout: string; stderr: string }> {
    return new Promise((resolve) => {
      const child = spawn(kubectlPath(), args, {
        env: { ...process.env, KUBECONFIG: this.info.kubeconfig },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let stdout = '';
      let stderr = '';
      let reached = false;
      const stop = () => {
        clearTimeout(timer);
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      };
      const timer = setTimeout(stop, limitMs);
      child.stdout.setEncoding('utf8');
      child.stderr.setEncoding('utf8');
      child.stdout.on('data', (chunk: string) => {
        stdout += chunk;
        if (!reached && enough(stdout)) {
          reached = true;
          stop();
        }
      });
      child.stderr.on('data', (chunk: string) => (stderr += chunk));
      child.on('close', () => {
        clearTimeout(timer);
        resolve({ reached, stdout, stderr });
      });
    });
  }

  kubectl(args: string[], timeoutMs = 30_000): Promise<{ code: number; stdout: string; stderr: string }> {
    return new Promise((resolve) => {
      execFile(
        kubectlPath(),
        args,
        { env: { ...process.env, KUBECONFIG: this.info.kubeconfig }, timeout: timeoutMs, maxBuffer: 64 << 20 },
        (err, stdout, stderr) => {
          const code = err ? (typeof err.code === 'number' ? err.code : 1) : 0;
          resolve({ code, stdout, stderr });
        },
      );
    });
  }
}
