import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from './fakeBridge';
import { errorText, IpcChannel, listen } from './ipc';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(() => {
  delete window.__QM_IPC__;
  vi.useRealTimers();
});

const message = (index: number) => ({ index, message: `m${index}` });
const end = (index: number) => ({ index, end: true as const });

describe('IpcChannel delivery', () => {
  const cases = [
    {
      description: 'messages 1, 2, then 0 are handed over as 0, 1, 2',
      notices: [message(1), message(2), message(0)],
      delivered: ['m0', 'm1', 'm2'],
      unregistered: false,
    },
    {
      description: 'an end notice before the last message unregisters right after it',
      notices: [message(0), message(1), end(3), message(2)],
      delivered: ['m0', 'm1', 'm2'],
      unregistered: true,
    },
    {
      description: 'an end notice with index 0 on a silent channel unregisters at once',
      notices: [end(0)],
      delivered: [],
      unregistered: true,
    },
    {
      description: 'an end notice after all messages unregisters at once',
      notices: [message(0), end(1)],
      delivered: ['m0'],
      unregistered: true,
    },
    {
      description: 'a gap holds later messages back',
      notices: [message(0), message(2), message(3)],
      delivered: ['m0'],
      unregistered: false,
    },
  ];
  for (const { description, notices, delivered, unregistered } of cases) {
    it(description, () => {
      const channel = new IpcChannel<string>();
      const seen: string[] = [];
      channel.onmessage = (m) => seen.push(m);
      for (const notice of notices) bridge.push(channel.id, notice);
      expect(seen).toEqual(delivered);
      expect(bridge.unregistered.includes(channel.id)).toBe(unregistered);
    });
  }

  it('a repeated notice of a delivered message is dropped, not held', () => {
    const channel = new IpcChannel<string>();
    const seen: string[] = [];
    channel.onmessage = (m) => seen.push(m);
    for (const notice of [message(0), message(1), message(0), message(1), message(2)]) bridge.push(channel.id, notice);
    expect(seen).toEqual(['m0', 'm1', 'm2']);
    expect(channel.heldCount).toBe(0);
  });

  it('an end notice below the next index unregisters at once', () => {
    const channel = new IpcChannel<string>();
    for (const notice of [message(0), message(1), end(1)]) bridge.push(channel.id, notice);
    expect(bridge.unregistered).toContain(channel.id);
  });

  it('notices after the end go nowhere', () => {
    const channel = new IpcChannel<string>();
    const seen: string[] = [];
    channel.onmessage = (m) => seen.push(m);
    bridge.push(channel.id, end(0));
    bridge.push(channel.id, message(0));
    expect(seen).toEqual([]);
  });

  it('a failing handler does not stop the channel and its failure is raised on its own', () => {
    vi.useFakeTimers();
    const channel = new IpcChannel<string>();
    const seen: string[] = [];
    channel.onmessage = (m) => {
      seen.push(m);
      if (m === 'm0') throw new Error('handler broke');
    };
    bridge.push(channel.id, message(0));
    bridge.push(channel.id, message(1));
    expect(seen).toEqual(['m0', 'm1']);
    expect(() => vi.runAllTimers()).toThrow('handler broke');
  });

  it('serialises to the shell reference form', () => {
    const channel = new IpcChannel();
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: `qm-channel:${channel.id}` });
  });
});

describe('errorText', () => {
  const cases = [
    { description: 'a text is returned unchanged', error: 'Command x not found', text: 'Command x not found' },
    { description: 'an error object gives its message', error: new Error('boom'), text: 'boom' },
    { description: 'an object gives its compact JSON', error: { code: 42 }, text: '{"code":42}' },
    { description: 'null gives its JSON', error: null, text: 'null' },
  ];
  for (const { description, error, text } of cases) {
    it(description, () => expect(errorText(error)).toBe(text));
  }
});

describe('listen', () => {
  it('registers the handler, listens for any target, and unlistens by event id', async () => {
    bridge.answer = (call) => call.resolve(call.cmd === 'plugin:event|listen' ? 7 : null);
    const seen: unknown[] = [];
    const unlisten = await listen<string>('forwards', (event) => seen.push(event.payload));
    const [listenCall] = bridge.calls;
    expect(listenCall.cmd).toBe('plugin:event|listen');
    expect(listenCall.args).toMatchObject({ event: 'forwards', target: { kind: 'Any' } });
    const handlerId = listenCall.args.handler as number;
    bridge.push(handlerId, { event: 'forwards', id: 7, payload: 'changed' });
    expect(seen).toEqual(['changed']);

    await unlisten();
    expect(bridge.unregistered).toContain(handlerId);
    expect(bridge.calls[1]).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'forwards', eventId: 7 } });
  });

  it('passes a refused listen on to the caller and drops its callback', async () => {
    bridge.answer = (call) => call.reject('plugin:event|listen not allowed');
    await expect(listen('forwards', () => {})).rejects.toBe('plugin:event|listen not allowed');
    const handlerId = bridge.calls[0].args.handler as number;
    expect(bridge.unregistered).toEqual([handlerId]);
    expect(bridge.callbacks.has(handlerId)).toBe(false);
  });
});
