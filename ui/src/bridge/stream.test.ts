import { describe, expect, it, vi } from 'vitest';
import { openStream, type StreamAnswer } from './stream';

// A start the test answers by hand, and a stream opened on it.
function setup<A extends StreamAnswer = number>() {
  let send!: (message: string) => void;
  let answer!: { resolve: (value: A) => void; reject: (error: unknown) => void };
  const start = vi.fn((onMessage: (message: string) => void) => {
    send = onMessage;
    return new Promise<A>((resolve, reject) => (answer = { resolve, reject }));
  });
  const received: string[] = [];
  const stopStream = vi.fn((_id: number) => Promise.resolve(null));
  const started = vi.fn();
  const failed = vi.fn();
  const stream = openStream<string, A>(start, (message) => received.push(message), { stopStream, started, failed });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    stream,
    start,
    received,
    stopStream,
    started,
    failed,
    send: (message: string) => send(message),
    resolve: async (value: A) => {
      answer.resolve(value);
      await settle();
    },
    reject: async (error: unknown) => {
      answer.reject(error);
      await settle();
    },
  };
}

describe('a stream', () => {
  it('starts at once, hands on its messages and its answer, and stops by the id it was given', async () => {
    const { stream, start, received, stopStream, started, failed, send, resolve } = setup();
    expect(start).toHaveBeenCalledTimes(1);
    // Messages may come before the answer does.
    send('a');
    await resolve(7);
    send('b');
    expect(received).toEqual(['a', 'b']);
    expect(started).toHaveBeenCalledWith(7);
    stream.stop();
    stream.stop();
    expect(stopStream.mock.calls).toEqual([[7]]);
    expect(failed).not.toHaveBeenCalled();
  });

  it('takes the id out of an answer that carries more', async () => {
    const { stream, stopStream, started, resolve } = setup<{ id: number; columns: string[] }>();
    await resolve({ id: 12, columns: ['Name'] });
    expect(started).toHaveBeenCalledWith({ id: 12, columns: ['Name'] });
    stream.stop();
    expect(stopStream.mock.calls).toEqual([[12]]);
  });

  it('is stopped at once when its id arrives after the stop, and says nothing of it', async () => {
    const { stream, stopStream, started, resolve } = setup();
    stream.stop();
    expect(stopStream).not.toHaveBeenCalled();
    await resolve(9);
    expect(stopStream.mock.calls).toEqual([[9]]);
    expect(started).not.toHaveBeenCalled();
  });

  it('ignores the messages that still come after the stop', async () => {
    const { stream, received, send, resolve } = setup();
    await resolve(3);
    send('before');
    stream.stop();
    send('after');
    expect(received).toEqual(['before']);
  });

  it.each([
    ['before the stop', false, 1],
    ['after the stop', true, 0],
  ])('reports a refused start %s', async (_when, stopFirst, reports) => {
    const { stream, stopStream, started, failed, reject } = setup();
    if (stopFirst) stream.stop();
    await reject('pods "web-1" not found');
    expect(failed).toHaveBeenCalledTimes(reports);
    if (reports) expect(failed).toHaveBeenCalledWith('pods "web-1" not found');
    expect(started).not.toHaveBeenCalled();
    stream.stop();
    expect(stopStream).not.toHaveBeenCalled();
  });

  // The runner fails on a rejection nobody handled. A refusal made here, not by a mock: a mock handles the promises
  // its implementation returns.
  it('lets a refused stop pass quietly: the stream was gone already', async () => {
    const asked: number[] = [];
    const stream = openStream<string, number>(
      () => Promise.resolve(5),
      () => {},
      {
        stopStream: (id) => {
          asked.push(id);
          return Promise.reject(new Error('no such stream'));
        },
      },
    );
    await new Promise((done) => setTimeout(done, 0));
    stream.stop();
    await new Promise((done) => setTimeout(done, 10));
    expect(asked).toEqual([5]);
  });
});
