import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { isNearBottom, LogsTab } from './LogsTab';
import type { LogEvent } from './logStream';

const pod: ObjRef = {
  context: 'dev',
  kind: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  namespace: 'shop',
  name: 'web-1',
};
const podObject = { spec: { initContainers: [{ name: 'init-db' }], containers: [{ name: 'app' }, { name: 'side' }] } };

// Frames run only when a test says so: that shows how many redraws a burst of batches makes.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
const runFrame = () => {
  const due = [...frames.values()];
  frames.clear();
  act(() => due.forEach((callback) => callback(0)));
};

// Each channel numbers its messages from 0, as the shell does.
const sent = new Map<number, number>();
let bridge: FakeBridge;
let getObject: (call: Call) => void;
let logsAnswer: (call: Call) => void;
let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  sent.clear();
  writeText = vi.fn(() => Promise.resolve());
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
  bridge = new FakeBridge().install();
  getObject = (call) => call.resolve(podObject);
  logsAnswer = () => {};
  bridge.answer = (call) => {
    if (call.cmd === 'get_object') getObject(call);
    if (call.cmd === 'logs_start') logsAnswer(call);
  };
  resetUiStore({ view: 'resources', contexts: ['dev'] });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const calls = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd);
const lastStart = () => calls('logs_start').at(-1)!;
function send(call: Call, message: LogEvent) {
  const channel = Number(String(call.args.onEvent).split(':')[1]);
  const index = sent.get(channel) ?? 0;
  sent.set(channel, index + 1);
  act(() => bridge.push(channel, { index, message }));
}
const status = () => screen.getByText(/^(connecting|ended|error: .*|\d+ lines)$/).textContent;
const check = (label: string) => fireEvent.click(screen.getByLabelText(label));

async function mount(initialContainer?: string) {
  render(<LogsTab objRef={pod} initialContainer={initialContainer} />);
  await settle();
  runFrame();
}

describe('LogsTab', () => {
  it('lists init containers first and starts on the first regular container, with the last 2000 lines', async () => {
    await mount();
    const options = [...screen.getByLabelText('Container').querySelectorAll('option')].map((o) => o.textContent);
    expect(options).toEqual(['init-db', 'app', 'side']);
    expect(lastStart().args).toMatchObject({
      context: 'dev',
      namespace: 'shop',
      pod: 'web-1',
      container: 'app',
      previous: false,
      timestamps: false,
      tailLines: 2000,
    });
    expect(status()).toBe('connecting');
  });

  it('starts on the container it was given and has no selector for a pod with one container', async () => {
    getObject = (call) => call.resolve({ spec: { containers: [{ name: 'only' }] } });
    await mount('only');
    expect(screen.queryByLabelText('Container')).toBeNull();
    expect(lastStart().args.container).toBe('only');
  });

  it('draws once per frame however many batches arrive, and counts lines and matches', async () => {
    await mount();
    const before = calls('logs_start').length;
    for (let i = 0; i < 5; i++) send(lastStart(), { type: 'lines', lines: [`batch ${i} ok`, `batch ${i} ERROR`] });
    expect(status()).toBe('connecting');
    expect(frames.size).toBe(1);
    runFrame();
    expect(status()).toBe('10 lines');
    fireEvent.change(screen.getByPlaceholderText('Search logs'), { target: { value: 'error' } });
    expect(status()).toBe('5 lines');
    send(lastStart(), { type: 'lines', lines: ['late error'] });
    runFrame();
    expect(status()).toBe('6 lines');
    // Searching and wrapping only redraw; they never restart the stream.
    check('Wrap');
    expect(calls('logs_start')).toHaveLength(before);
    send(lastStart(), { type: 'end' });
    runFrame();
    expect(status()).toBe('ended');
  });

  it('shows a start that failed instead of staying at connecting', async () => {
    logsAnswer = (call) => call.reject('container "app" in pod "web-1" is not valid');
    await mount();
    runFrame();
    expect(status()).toBe('error: container "app" in pod "web-1" is not valid');
    expect(screen.getByText(/^error:/).className).toContain('error');
  });

  it('keeps the lines it has when the stream fails later', async () => {
    await mount();
    send(lastStart(), { type: 'lines', lines: ['one', 'two'] });
    send(lastStart(), { type: 'error', message: 'connection reset' });
    runFrame();
    expect(status()).toBe('error: connection reset');
    await act(async () => fireEvent.click(screen.getByLabelText('Copy visible logs')));
    expect(writeText).toHaveBeenCalledWith('one\ntwo');
  });

  it('restarts on Previous, Timestamps and another container, stopping the stream it had', async () => {
    let id = 40;
    logsAnswer = (call) => call.resolve(++id);
    await mount();
    send(lastStart(), { type: 'lines', lines: ['old'] });
    runFrame();
    check('Previous');
    await settle();
    expect(lastStart().args).toMatchObject({ previous: true, timestamps: false, container: 'app' });
    expect(calls('stream_stop').map((call) => call.args.id)).toEqual([41]);
    runFrame();
    expect(status()).toBe('connecting');
    check('Timestamps');
    await settle();
    expect(lastStart().args).toMatchObject({ previous: true, timestamps: true });
    fireEvent.change(screen.getByLabelText('Container'), { target: { value: 'side' } });
    await settle();
    expect(lastStart().args.container).toBe('side');
    expect(calls('stream_stop').map((call) => call.args.id)).toEqual([41, 42, 43]);
  });

  it('ignores what an old stream still sends and stops a stream whose id arrives after the tab went', async () => {
    await mount();
    const first = lastStart();
    check('Previous');
    await settle();
    send(first, { type: 'lines', lines: ['from the old stream'] });
    runFrame();
    expect(status()).toBe('connecting');
    cleanup();
    await act(async () => lastStart().resolve(77));
    expect(calls('stream_stop').map((call) => call.args.id)).toEqual([77]);
  });

  it('copies the plain text of the visible lines and says how many', async () => {
    await mount();
    send(lastStart(), { type: 'lines', lines: ['\u001b[31mred error\u001b[0m', 'fine', 'another error'] });
    runFrame();
    fireEvent.change(screen.getByPlaceholderText('Search logs'), { target: { value: 'ERROR' } });
    await act(async () => fireEvent.click(screen.getByLabelText('Copy visible logs')));
    expect(writeText).toHaveBeenCalledWith('red error\nanother error');
    expect(ui().toasts.at(-1)).toMatchObject({ kind: 'info', text: 'Copied 2 lines' });
  });

  it('starts nothing when the pod cannot be read and no container was given', async () => {
    getObject = (call) => call.reject('forbidden');
    await mount();
    expect(calls('logs_start')).toHaveLength(0);
    expect(status()).toBe('connecting');
  });
});

describe('the rows drawn', () => {
  // Each drawn row as [its text, the line number its position stands for] (rows are 18 px apart), top to bottom.
  const rows = () =>
    [...document.querySelectorAll<HTMLElement>('.log-line')]
      .map((row) => [row.textContent, Number(/translateY\((\d+)px\)/.exec(row.style.transform)?.[1]) / 18] as const)
      .sort((a, b) => a[1] - b[1]);
  const numbered = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}`);

  it('show the lines at their places as the list moves, in the same elements while Wrap is off', async () => {
    // A box of 10 rows, so that the list draws some.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(180);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600);
    await mount();
    send(lastStart(), { type: 'lines', lines: numbered(0, 100) });
    runFrame();
    const first = rows();
    // The rows in the box and those drawn above it.
    expect(first.length).toBeGreaterThan(10);
    expect(first.at(-1)).toEqual(['line 99', 99]);
    first.forEach(([text, at]) => expect(text).toBe(`line ${at}`));
    const elements = new Set(document.querySelectorAll('.log-line'));

    for (const [from, count] of [
      [100, 7],
      [107, 500],
      [607, 1],
    ]) {
      send(lastStart(), { type: 'lines', lines: numbered(from, count) });
      runFrame();
      const now = rows();
      expect(now.map(([, at]) => at)).toEqual(first.map(([, at]) => at + from + count - 100));
      now.forEach(([text, at]) => expect(text).toBe(`line ${at}`));
      const drawn = [...document.querySelectorAll('.log-line')];
      expect(drawn.filter((element) => !elements.has(element))).toHaveLength(0);
      expect(drawn).toHaveLength(elements.size);
    }

    // With Wrap on the rows are measured (here all of no height), each in an element of its own line.
    check('Wrap');
    send(lastStart(), { type: 'lines', lines: numbered(608, 3) });
    runFrame();
    const wrapped = [...document.querySelectorAll<HTMLElement>('.log-line')].map((row) => [
      row.textContent,
      `line ${row.dataset.index}`,
    ]);
    expect(wrapped.at(-1)).toEqual(['line 610', 'line 610']);
    wrapped.forEach(([text, line]) => expect(text).toBe(line));
  });
});

describe('following the end of the log', () => {
  it.each([
    ['at the bottom', 1000, 0, true],
    ['39 px above the bottom', 961, 0, true],
    ['40 px above the bottom', 960, 0, false],
    ['far up', 0, 0, false],
  ])('%s', (_name, scrollTop, _unused, follows) =>
    expect(isNearBottom({ scrollHeight: 1500, clientHeight: 500, scrollTop })).toBe(follows),
  );
});
