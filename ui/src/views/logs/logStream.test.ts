import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appendLines, emptyLogBuffer } from './logBuffer';
import { LogStream, type LogClient, type LogEvent } from './logStream';

// Frames run only when a test says so.
let frames: Map<number, FrameRequestCallback>;
beforeEach(() => {
  frames = new Map();
  let next = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(next, callback);
    return next++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
});
afterEach(() => vi.unstubAllGlobals());

const runFrames = () => {
  const due = [...frames.values()];
  frames.clear();
  due.forEach((callback) => callback(0));
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(answer: Promise<number> = new Promise(() => {})) {
  let send!: (message: LogEvent) => void;
  const client = {
    logs: vi.fn((_options, onMessage: (message: LogEvent) => void) => {
      send = onMessage;
      return answer;
    }),
    stopStream: vi.fn(() => Promise.resolve(null)),
  };
  const buffer = emptyLogBuffer();
  appendLines(buffer, ['from the stream before']);
  const redraw = vi.fn();
  const stream = new LogStream(
    { context: 'dev', namespace: 'shop', pod: 'web-1', container: 'app', previous: true, timestamps: false },
    buffer,
    client as unknown as LogClient,
    redraw,
  );
  stream.start();
  return { stream, client, buffer, redraw, send: (message: LogEvent) => send(message) };
}

describe('a log stream', () => {
  it('starts on an empty buffer from the last 2000 lines and redraws once per frame', () => {
    const { stream, client, buffer, redraw, send } = setup();
    expect(buffer.lines.length).toBe(0);
    expect(client.logs.mock.calls[0][0]).toEqual({
      context: 'dev',
      namespace: 'shop',
      pod: 'web-1',
      container: 'app',
      previous: true,
      timestamps: false,
      tailLines: 2000,
    });
    for (let i = 0; i < 5; i++) send({ type: 'lines', lines: [`line ${i}`] });
    expect(redraw).not.toHaveBeenCalled();
    runFrames();
    expect(redraw).toHaveBeenCalledTimes(1);
    expect(buffer.lines.length).toBe(5);
    expect(stream.status).toBe('streaming');
  });

  it.each<[string, LogEvent, string]>([
    ['lines', { type: 'lines', lines: ['one'] }, 'streaming'],
    ['the end', { type: 'end' }, 'ended'],
    ['an error', { type: 'error', message: 'connection reset' }, 'error: connection reset'],
  ])('says what %s means', (_name, message, status) => {
    const { stream, send } = setup();
    expect(stream.status).toBe('connecting');
    send(message);
    expect(stream.status).toBe(status);
  });

  it('says why its start was refused', async () => {
    const { stream, redraw } = setup(Promise.reject('container "app" is not valid'));
    runFrames();
    await settle();
    expect(stream.status).toBe('error: container "app" is not valid');
    runFrames();
    expect(redraw).toHaveBeenCalledTimes(2);
  });

  it('once stopped, drops its pending redraw and everything that still arrives', async () => {
    const { stream, client, buffer, redraw, send } = setup(Promise.resolve(31));
    await settle();
    send({ type: 'lines', lines: ['shown'] });
    stream.stop();
    send({ type: 'lines', lines: ['late'] });
    send({ type: 'end' });
    runFrames();
    expect(redraw).not.toHaveBeenCalled();
    expect(stream.status).toBe('streaming');
    expect([...buffer.lines].map((line) => line.plain)).toEqual(['shown']);
    expect(client.stopStream.mock.calls).toEqual([[31]]);
  });
});
