// One connection of the Shell tab: an emulator joined to one exec session of the core. Each connection has its own
// emulator and its own channel, so nothing of an old session can reach a new one; a reconnect is a new connection.
import type { ApiClient } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import { openStream, type OpenStream } from '../../bridge/stream';

export type ExecEvent = { type: 'data'; data: number[] } | { type: 'exit'; message: string | null };

// What the connection needs of the terminal emulator.
export interface Emulator {
  readonly cols: number;
  readonly rows: number;
  write(data: string | Uint8Array): void;
  onData(listener: (data: string) => void): { dispose(): void };
  fit(): void;
  dispose(): void;
}

export type ExecClient = Pick<ApiClient, 'exec' | 'execInput' | 'execResize' | 'stopStream'>;

export interface ShellTarget {
  context: string;
  namespace: string;
  pod: string;
  container: string;
}

const dim = (text: string) => `\u001b[2m${text}\u001b[0m`;
const red = (text: string) => `\u001b[31m${text}\u001b[0m`;

export const closedLine = (message: string | null) =>
  `\r\n${dim(`[session closed${message ? `: ${message}` : ''}] — press Enter to reconnect`)}`;

export class ShellConnection {
  private stream: OpenStream | undefined;
  private id: number | undefined;
  private tornDown = false;
  // The exit message may come before the session's id does; that id then names a session already over.
  private ended = false;
  private readonly input: { dispose(): void };

  constructor(
    private readonly target: ShellTarget,
    private readonly emulator: Emulator,
    private readonly client: ExecClient,
    // Enter pressed while no session is open: the tab makes a new connection.
    private readonly reconnect: () => void,
  ) {
    this.input = emulator.onData((data) => this.typed(data));
  }

  start(): void {
    const { context, namespace, pod, container } = this.target;
    this.emulator.write(`${dim(`Connecting to ${pod}/${container}…`)}\r\n`);
    const { cols, rows } = this.emulator;
    this.stream = openStream<ExecEvent, number>(
      (onMessage) => this.client.exec({ context, namespace, pod, container, cols, rows }, onMessage),
      (message) => this.received(message),
      {
        stopStream: (id) => this.client.stopStream(id),
        started: (id) => {
          if (!this.ended) this.id = id;
        },
        failed: (error) => this.emulator.write(red(errorText(error))),
      },
    );
  }

  get sessionId(): number | undefined {
    return this.id;
  }

  // The host element changed size: the emulator fits it again and the session learns the new size.
  resize(): void {
    if (this.tornDown) return;
    this.emulator.fit();
    if (this.id !== undefined) {
      void this.client.execResize(this.id, this.emulator.cols, this.emulator.rows).catch(() => {});
    }
  }

  stop(): void {
    this.tornDown = true;
    this.input.dispose();
    this.stream?.stop();
    this.id = undefined;
    this.emulator.dispose();
  }

  private received(message: ExecEvent): void {
    if (message.type === 'data') {
      this.emulator.write(Uint8Array.from(message.data));
    } else {
      this.emulator.write(closedLine(message.message));
      this.ended = true;
      this.id = undefined;
    }
  }

  // Keys, pastes and the emulator's own reports go to the session as they are; without a session only Enter counts.
  private typed(data: string): void {
    if (this.tornDown) return;
    if (this.id !== undefined) void this.client.execInput(this.id, data).catch(() => {});
    else if (data === '\r') this.reconnect();
  }
}
