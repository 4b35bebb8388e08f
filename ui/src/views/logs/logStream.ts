// One run of the Logs tab's stream: one container's log, read from its last lines on, appended to the tab's buffer.
// Batches that arrive between two frames share one redraw. A change of what is read (another container, Previous,
// Timestamps) makes a new run; a stopped run ignores everything that still arrives.
import type { ApiClient } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import { openStream, type OpenStream } from '../../bridge/stream';
import { timed } from '../../hooks/stepTimings';
import { appendLines, clearLogBuffer, type LogBuffer } from './logBuffer';

export type LogEvent = { type: 'lines'; lines: string[] } | { type: 'end' } | { type: 'error'; message: string };

export type LogClient = Pick<ApiClient, 'logs' | 'stopStream'>;

export interface LogTarget {
  context: string;
  namespace: string;
  pod: string;
  container: string;
  previous: boolean;
  timestamps: boolean;
}

// "connecting", "streaming", "ended" or "error: " and the failure's text.
export type LogStatus = string;

const initialTail = 2000;

export class LogStream {
  status: LogStatus = 'connecting';
  private stream: OpenStream | undefined;
  private frame: number | undefined;

  constructor(
    private readonly target: LogTarget,
    // The tab's buffer, emptied when the run starts.
    private readonly buffer: LogBuffer,
    private readonly client: LogClient,
    private readonly redraw: () => void,
  ) {}

  start(): void {
    clearLogBuffer(this.buffer);
    this.schedule();
    const { context, namespace, pod, container, previous, timestamps } = this.target;
    this.stream = openStream<LogEvent, number>(
      (onMessage) =>
        this.client.logs(
          { context, namespace, pod, container, previous, timestamps, tailLines: initialTail },
          onMessage,
        ),
      (message) => this.receive(message),
      {
        stopStream: (id) => this.client.stopStream(id),
        failed: (error) => {
          this.status = `error: ${errorText(error)}`;
          this.schedule();
        },
      },
    );
  }

  stop(): void {
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    this.stream?.stop();
  }

  private receive(message: LogEvent): void {
    if (message.type === 'lines') {
      timed('log-append', () => appendLines(this.buffer, message.lines));
      this.status = 'streaming';
    } else if (message.type === 'end') {
      this.status = 'ended';
    } else {
      this.status = `error: ${message.message}`;
    }
    this.schedule();
  }

  private schedule(): void {
    this.frame ??= requestAnimationFrame(() => {
      this.frame = undefined;
      this.redraw();
    });
  }
}
