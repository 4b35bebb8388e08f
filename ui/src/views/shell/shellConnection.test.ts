import { describe, expect, it, vi } from 'vitest';
import { closedLine, ShellConnection, type Emulator, type ExecClient, type ExecEvent } from './shellConnection';

// An emulator that records what is written to it and lets a test type into it.
class FakeEmulator implements Emulator {
  cols = 80;
  rows = 24;
  written: (string | number[])[] = [];
  listener: ((data: string) => void) | null = null;
  disposed = false;
  write(data: string | Uint8Array) {
    this.written.push(typeof data === 'string' ? data : [...data]);
  }
  onData(listener: (data: string) => void) {
    this.listener = listener;
    return { dispose: () => (this.listener = null) };
  }
  fit() {
    this.cols = 100;
    this.rows = 30;
  }
  dispose() {
    this.disposed = true;
  }
  type(data: string) {
    this.listener?.(data);
  }
}

function setup(start: 'pending' | 'ok' | 'fail' = 'pending') {
  const emulator = new FakeEmulator();
  let handler: ((message: ExecEvent) => void) | null = null;
  let answer!: { resolve: (id: number) => void; reject: (error: unknown) => void };
  const client = {
    exec: vi.fn((_options, onMessage) => {
      handler = onMessage;
      return new Promise<number>((resolve, reject) => (answer = { resolve, reject }));
    }),
    execInput: vi.fn(() => Promise.reject(new Error('session closed'))),
    execResize: vi.fn(() => Promise.resolve(null)),
    stopStream: vi.fn(() => Promise.resolve(null)),
  };
  const reconnect = vi.fn();
  const connection = new ShellConnection(
    { context: 'dev', namespace: 'shop', pod: 'web-1', container: 'app' },
    emulator,
    client as unknown as ExecClient,
    reconnect,
  );
  connection.start();
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    emulator,
    client,
    reconnect,
    connection,
    settle,
    send: (message: ExecEvent) => handler!(message),
    answer: async (id: number) => {
      answer.resolve(id);
      await settle();
    },
    fail: async (error: unknown) => {
      answer.reject(error);
      await settle();
    },
    start,
  };
}

describe('a shell connection', () => {
  it('says where it connects and opens the session at the emulator size', () => {
    const { emulator, client } = setup();
    expect(emulator.written).toEqual(['\u001b[2mConnecting to web-1/app…\u001b[0m\r\n']);
    expect(client.exec.mock.calls[0][0]).toEqual({
      context: 'dev',
      namespace: 'shop',
      pod: 'web-1',
      container: 'app',
      cols: 80,
      rows: 24,
    });
  });

  it('passes bytes both ways and sizes to the session', async () => {
    const { emulator, client, send, answer } = setup();
    await answer(7);
    send({ type: 'data', data: [0xe2, 0x82] });
    send({ type: 'data', data: [0xac, 0x0a] });
    expect(emulator.written.slice(1)).toEqual([
      [0xe2, 0x82],
      [0xac, 0x0a],
    ]);
    emulator.type('\u000b');
    emulator.type('ls -la\r');
    expect(client.execInput.mock.calls).toEqual([
      [7, '\u000b'],
      [7, 'ls -la\r'],
    ]);
  });

  it('fits again on resize and tells the session only once it has one', async () => {
    const { client, connection, answer } = setup();
    connection.resize();
    expect(client.execResize).not.toHaveBeenCalled();
    await answer(7);
    connection.resize();
    expect(client.execResize.mock.calls).toEqual([[7, 100, 30]]);
  });

  it.each<[string | null, string]>([
    [null, '\r\n\u001b[2m[session closed] — press Enter to reconnect\u001b[0m'],
    ['', '\r\n\u001b[2m[session closed] — press Enter to reconnect\u001b[0m'],
    [
      'command terminated with non-zero exit code: 2',
      '\r\n\u001b[2m[session closed: command terminated with ' +
        'non-zero exit code: 2] — press Enter to reconnect\u001b[0m',
    ],
  ])('writes the closing line for exit message %j', (message, line) => expect(closedLine(message)).toBe(line));

  it('after the session ended, Enter reconnects and every other key does nothing', async () => {
    const { emulator, client, reconnect, send, answer } = setup();
    await answer(7);
    send({ type: 'exit', message: null });
    expect(emulator.written.at(-1)).toBe(closedLine(null));
    emulator.type('x');
    emulator.type('\r\n');
    expect(reconnect).not.toHaveBeenCalled();
    expect(client.execInput).not.toHaveBeenCalled();
    emulator.type('\r');
    expect(reconnect).toHaveBeenCalledTimes(1);
  });

  it('Enter before the session has answered starts over', () => {
    const { emulator, reconnect } = setup();
    emulator.type('\r');
    expect(reconnect).toHaveBeenCalledTimes(1);
  });

  it('a failed start is written in red and Enter retries', async () => {
    const { emulator, reconnect, fail } = setup();
    await fail('pods "web-1" not found (NotFound)');
    expect(emulator.written.at(-1)).toBe('\u001b[31mpods "web-1" not found (NotFound)\u001b[0m');
    emulator.type('\r');
    expect(reconnect).toHaveBeenCalledTimes(1);
  });

  it('an exit that comes before the id leaves no session open', async () => {
    const { emulator, client, reconnect, send, answer } = setup();
    send({ type: 'exit', message: 'container not running' });
    await answer(7);
    emulator.type('\r');
    expect(client.execInput).not.toHaveBeenCalled();
    expect(reconnect).toHaveBeenCalledTimes(1);
  });

  it('teardown stops the session, forgets the emulator and ignores what still arrives', async () => {
    const { emulator, client, connection, send, answer } = setup();
    await answer(7);
    connection.stop();
    expect(client.stopStream.mock.calls).toEqual([[7]]);
    expect(emulator.disposed).toBe(true);
    expect(emulator.listener).toBeNull();
    const before = emulator.written.length;
    send({ type: 'data', data: [65] });
    expect(emulator.written).toHaveLength(before);
  });

  it('stops a session whose id arrives after teardown', async () => {
    const { client, connection, answer } = setup();
    connection.stop();
    expect(client.stopStream).not.toHaveBeenCalled();
    await answer(9);
    expect(client.stopStream.mock.calls).toEqual([[9]]);
  });
});
