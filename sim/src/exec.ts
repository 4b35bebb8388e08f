// The exec subresource of pods over a websocket ("v5.channel.k8s.io", "v4.channel.k8s.io"): the handshake's checks
// as the API server words them, the channel framing of the remote-command protocol, and a small pretend shell that
// stands in for the container's programs.
//
// Framing: every message is binary; its first byte is the channel. 0 stdin (to the command), 1 stdout, 2 stderr,
// 3 the command's final Status as JSON, 4 terminal sizes {"Width","Height"} (to the command); on v5 the message
// 255,N closes the client's channel N (255,0: the input has ended).

import type { WebSocket } from 'ws';
import type { Entry } from './store.js';
import type { StatusInit } from './status.js';
import { upgradeHandlers, type Accepted, type UpgradeRequest } from './upgrade.js';

export const EXEC_PROTOCOLS = ['v5.channel.k8s.io', 'v4.channel.k8s.io'];

/** One cluster's exec sessions, and the subprotocols it speaks: all of them, or a subset to act as an older server. */
interface ClusterExec {
  sessions: Session[];
  spoken: string[];
}

/** By cluster name: every cluster of a simulator process keeps its own sessions. */
const clusters = new Map<string, ClusterExec>();
let nextId = 1;

function execOf(cluster: string): ClusterExec {
  let exec = clusters.get(cluster);
  if (!exec) clusters.set(cluster, (exec = { sessions: [], spoken: [...EXEC_PROTOCOLS] }));
  return exec;
}

export function setExecProtocols(cluster: string, protocols: unknown): string[] {
  if (!Array.isArray(protocols) || protocols.length === 0 || !protocols.every((p) => EXEC_PROTOCOLS.includes(p))) {
    throw new Error(`protocols is a non-empty list of ${EXEC_PROTOCOLS.join(', ')}`);
  }
  const exec = execOf(cluster);
  exec.spoken = [...protocols];
  return exec.spoken;
}

const STDIN = 0;
const STDOUT = 1;
const STDERR = 2;
const ERROR = 3;
const RESIZE = 4;
const CLOSE = 255;

export interface TerminalSize {
  Width: number;
  Height: number;
}

/** What one exec session received and how it went, for the control API. */
export interface ExecRecord {
  id: number;
  namespace: string;
  pod: string;
  container: string;
  command: string[];
  tty: boolean;
  protocol: string;
  /** Every byte that arrived on the input channel, in order. */
  input: number[];
  /** Every terminal size that arrived, in order. */
  sizes: TerminalSize[];
  /** The channel named by every 255 message that arrived (also on v4, where it means nothing). */
  closeMessages: number[];
  inputEnded: boolean;
  open: boolean;
  /** How it ended: the exit code, "cut" (dropped without a Status) or "client" (the client closed first). */
  ending?: number | 'cut' | 'client' | 'not-found';
}

interface Session {
  record: ExecRecord;
  ws: WebSocket;
}

export function execRecords(cluster: string): ExecRecord[] {
  return execOf(cluster).sessions.map((s) => s.record);
}

/** Forgets the cluster's sessions that have ended. */
export function clearExecRecords(cluster: string): void {
  const { sessions } = execOf(cluster);
  for (let i = sessions.length - 1; i >= 0; i--) if (!sessions[i].record.open) sessions.splice(i, 1);
}

/** Drops every open session's connection of the cluster without a Status, as a node or network failure would. */
export function cutExecSessions(cluster: string): number {
  let cut = 0;
  for (const s of execOf(cluster).sessions) {
    if (!s.record.open) continue;
    s.record.ending = 'cut';
    s.record.open = false;
    s.ws.terminate();
    cut++;
  }
  return cut;
}

function containerNames(list: unknown): string[] {
  return Array.isArray(list) ? list.map((c) => String((c as { name?: unknown }).name ?? '')) : [];
}

/**
 * The container the request runs in, or the server's refusal. Without a `container` the server only chooses when
 * the pod has exactly one container; with several it refuses and lists them (clients such as kubectl pick one
 * themselves before asking).
 */
export function chooseContainer(pod: Entry, requested: string | null): string | StatusInit {
  const name = String(pod.obj.metadata.name);
  const spec = (pod.obj.spec ?? {}) as Record<string, unknown>;
  const containers = containerNames(spec.containers);
  const init = containerNames(spec.initContainers);
  const ephemeral = containerNames(spec.ephemeralContainers);
  const badRequest = (message: string): StatusInit => ({ code: 400, reason: 'BadRequest', message });
  if (requested === null || requested === '') {
    if (containers.length === 1) return containers[0];
    if (containers.length === 0) return badRequest(`a container name must be specified for pod ${name}`);
    let message = `a container name must be specified for pod ${name}, choose one of: [${containers.join(' ')}]`;
    if (init.length > 0) message += ` or one of the init containers: [${init.join(' ')}]`;
    return badRequest(message);
  }
  if (![...containers, ...init, ...ephemeral].includes(requested)) {
    return badRequest(`container ${requested} is not valid for pod ${name}`);
  }
  return requested;
}

function flag(query: URLSearchParams, key: string): boolean {
  const v = query.get(key);
  return v === 'true' || v === '1';
}

export function acceptExec(request: UpgradeRequest): StatusInit | Accepted {
  const { query, pod } = request;
  const stdin = flag(query, 'stdin');
  const stdout = flag(query, 'stdout');
  const stderr = flag(query, 'stderr');
  const tty = flag(query, 'tty');
  if (!stdin && !stdout && !stderr) {
    return { code: 400, reason: 'BadRequest', message: 'you must specify at least 1 of stdin, stdout, stderr' };
  }
  const container = chooseContainer(pod, query.get('container'));
  if (typeof container !== 'string') return container;
  const command = query.getAll('command');
  if (command.length === 0) {
    return { code: 400, reason: 'BadRequest', message: 'you must specify at least one command for the container' };
  }
  const exec = execOf(request.cluster);
  return {
    protocols: exec.spoken,
    run: (ws, protocol) => {
      const record: ExecRecord = {
        id: nextId++,
        namespace: request.namespace,
        pod: String(pod.obj.metadata.name),
        container,
        command,
        tty,
        protocol,
        input: [],
        sizes: [],
        inputEnded: false,
        closeMessages: [],
        open: true,
      };
      exec.sessions.push({ record, ws });
      new Process(ws, record, { stdout, stderr }).start();
    },
  };
}

upgradeHandlers['exec'] = acceptExec;

type Ending = { code: number } | { missing: string };

/** The Status a real server sends on channel 3 when the command has ended. */
export function exitStatus(command: string[], ending: Ending): Record<string, unknown> {
  if ('missing' in ending) {
    const message =
      `Internal error occurred: error executing command in container: failed to exec in container: failed to start exec: ` +
      `OCI runtime exec failed: exec failed: unable to start container process: exec: "${ending.missing}": executable file not found in $PATH: unknown`;
    return {
      metadata: {},
      status: 'Failure',
      message,
      reason: 'InternalError',
      details: { causes: [{ message }] },
      code: 500,
    };
  }
  if (ending.code === 0) return { metadata: {}, status: 'Success' };
  return {
    metadata: {},
    status: 'Failure',
    message: `command terminated with non-zero exit code: error executing command [${command.join(' ')}], exit code ${ending.code}`,
    reason: 'NonZeroExitCode',
    details: { causes: [{ reason: 'ExitCode', message: String(ending.code) }] },
  };
}

const SHELLS = new Set(['sh', 'bash', '/bin/sh', '/bin/bash']);

/** The pattern `bulk N` writes: byte i is i % 251, so that a lost, doubled or reordered byte shows. */
export function bulkBytes(n: number): Buffer {
  const out = Buffer.alloc(n);
  for (let i = 0; i < n; i++) out[i] = i % 251;
  return out;
}

/**
 * One running command. With a terminal, input goes through a line discipline (echo, CR to NL, backspace, Ctrl-C,
 * Ctrl-D) and output line feeds become CR LF, as a real terminal does; without one, bytes pass unchanged.
 */
class Process {
  private line = '';
  private lastCode = 0;
  private mode: 'shell' | 'cat' | 'done' = 'done';
  private interactive = false;
  private finished = false;

  constructor(
    private readonly ws: WebSocket,
    private readonly record: ExecRecord,
    private readonly streams: { stdout: boolean; stderr: boolean },
  ) {}

  start(): void {
    this.ws.on('message', (data: Buffer, isBinary: boolean) => this.receive(data, isBinary));
    this.ws.on('close', () => {
      if (this.record.open) this.record.ending = 'client';
      this.record.open = false;
    });
    this.ws.on('error', () => this.ws.terminate());
    const argv = this.record.command;
    if (this.isInteractiveShell(argv)) {
      this.interactive = true;
      this.mode = 'shell';
      this.prompt();
      return;
    }
    if (SHELLS.has(argv[0]) && argv[1] === '-c') return this.runLine(argv[2] ?? '', true);
    this.runArgv(argv, true);
  }

  /** A shell alone, or the usual "sh -c" script that hands over to an interactive shell. */
  private isInteractiveShell(argv: string[]): boolean {
    if (argv.length === 1 && SHELLS.has(argv[0])) return true;
    return SHELLS.has(argv[0]) && argv[1] === '-c' && argv.length === 3 && /\bexec (bash|sh)\b/.test(argv[2]);
  }

  private receive(data: Buffer, isBinary: boolean): void {
    if (!isBinary || data.length === 0 || this.finished) return;
    const channel = data[0];
    const payload = data.subarray(1);
    if (channel === STDIN) {
      this.record.input.push(...payload);
      this.input(payload);
    } else if (channel === RESIZE) {
      try {
        const size = JSON.parse(payload.toString('utf8')) as TerminalSize;
        this.record.sizes.push({ Width: Number(size.Width), Height: Number(size.Height) });
      } catch {
        // a size that does not parse is ignored, as the server ignores it
      }
    } else if (channel === CLOSE) {
      this.record.closeMessages.push(payload[0]);
    }
    if (channel === CLOSE && this.record.protocol === 'v5.channel.k8s.io' && payload[0] === STDIN) {
      this.record.inputEnded = true;
      this.endOfInput();
    }
  }

  private input(bytes: Buffer): void {
    if (!this.record.tty) {
      if (this.mode === 'cat') return this.send(STDOUT, bytes);
      // A shell without a terminal reads its lines from the input, without echo.
      this.line += bytes.toString('latin1');
      let nl: number;
      while (this.mode === 'shell' && !this.finished && (nl = this.line.indexOf('\n')) >= 0) {
        const line = this.line.slice(0, nl);
        this.line = this.line.slice(nl + 1);
        this.lineTyped(line);
      }
      return;
    }
    for (const b of bytes) {
      if (this.finished) return;
      if (b === 0x0d || b === 0x0a) {
        this.echo('\r\n');
        const line = this.line;
        this.line = '';
        this.lineTyped(line);
      } else if (b === 0x7f || b === 0x08) {
        if (this.line.length > 0) {
          this.line = this.line.slice(0, -1);
          this.echo('\b \b');
        }
      } else if (b === 0x03) {
        this.echo('^C\r\n');
        this.line = '';
        if (this.mode === 'cat') this.lastCode = 130;
        this.mode = 'shell';
        this.prompt();
      } else if (b === 0x04) {
        if (this.line === '') this.endOfInput();
      } else {
        const ch = String.fromCharCode(b);
        this.line += ch;
        this.echo(ch);
      }
    }
  }

  private lineTyped(line: string): void {
    if (this.mode === 'cat') {
      this.out(line + '\n');
    } else if (this.mode === 'shell') {
      this.runLine(line, false);
      if (!this.finished && this.mode === 'shell') this.prompt();
    }
  }

  private endOfInput(): void {
    if (this.mode === 'cat') {
      this.lastCode = 0;
      if (!this.interactive) return this.finish({ code: 0 });
      this.mode = 'shell';
      this.prompt();
    } else if (this.mode === 'shell') {
      if (this.record.tty) this.out('exit\n');
      this.finish({ code: this.lastCode });
    }
  }

  /** Runs one line of a shell: commands separated by ";", the last one's code is the line's. */
  private runLine(line: string, once: boolean): void {
    for (const part of line.split(';')) {
      const words = part
        .trim()
        .split(/\s+/)
        .filter((w) => w !== '')
        .map((w) => (w === '$?' ? String(this.lastCode) : w));
      if (words.length === 0) continue;
      this.runArgv(words, false);
      if (this.finished || this.mode === 'cat') return;
    }
    if (once) this.finish({ code: this.lastCode });
  }

  /** Runs one command; `alone` when it is the whole exec request (it then ends the session). */
  private runArgv(argv: string[], alone: boolean): void {
    const [name, ...args] = argv;
    const base = name.includes('/') ? name.slice(name.lastIndexOf('/') + 1) : name;
    let code = 0;
    switch (base) {
      case 'echo':
        this.out(args.join(' ') + '\n');
        break;
      case 'pwd':
        this.out('/\n');
        break;
      case 'true':
        break;
      case 'false':
        code = 1;
        break;
      case 'stty':
        if (args[0] !== 'size') {
          this.err('stty: only "stty size" is known here\n');
          code = 1;
        } else if (!this.record.tty) {
          this.err("stty: 'standard input': Inappropriate ioctl for device\n");
          code = 1;
        } else {
          const size = this.record.sizes.at(-1) ?? { Width: 0, Height: 0 };
          this.out(`${size.Height} ${size.Width}\n`);
        }
        break;
      case 'bulk':
        // Raw bytes in one message, untouched by the terminal's line feed translation.
        this.send(STDOUT, bulkBytes(Math.max(0, Math.min(Number(args[0] ?? 0) || 0, 8 << 20))));
        break;
      case 'exit':
        return this.finish({ code: Number(args[0] ?? this.lastCode) & 0xff });
      case 'cat':
        this.mode = 'cat';
        return;
      case 'sh':
      case 'bash':
        if (args[0] === '-c') return this.runLine(args[1] ?? '', alone);
        this.interactive = true;
        this.mode = 'shell';
        this.prompt();
        return;
      default:
        if (alone) return this.finish({ missing: name });
        this.err(`bash: ${name}: command not found\n`);
        code = 127;
    }
    this.lastCode = code;
    if (alone) this.finish({ code });
  }

  private prompt(): void {
    if (this.mode === 'shell' && this.record.tty) this.out(`root@${this.record.pod}:/# `);
  }

  /** What the terminal echoes of typed input. */
  private echo(text: string): void {
    this.send(STDOUT, Buffer.from(text, 'latin1'));
  }

  private out(text: string): void {
    this.send(STDOUT, this.terminal(text));
  }

  /** With a terminal, error output shares the terminal's one stream. */
  private err(text: string): void {
    this.send(this.record.tty ? STDOUT : STDERR, this.terminal(text));
  }

  private terminal(text: string): Buffer {
    return Buffer.from(this.record.tty ? text.replace(/\r?\n/g, '\r\n') : text, 'utf8');
  }

  private send(channel: number, bytes: Buffer): void {
    if (this.finished || this.ws.readyState !== this.ws.OPEN) return;
    if (channel === STDOUT && !this.streams.stdout) return;
    if (channel === STDERR && !this.streams.stderr) return;
    this.ws.send(Buffer.concat([Buffer.from([channel]), bytes]), { binary: true });
  }

  private finish(ending: Ending): void {
    if (this.finished) return;
    this.send(ERROR, Buffer.from(JSON.stringify(exitStatus(this.record.command, ending)), 'utf8'));
    this.finished = true;
    this.mode = 'done';
    this.record.ending = 'missing' in ending ? 'not-found' : ending.code;
    this.record.open = false;
    this.ws.close(1000);
  }
}
