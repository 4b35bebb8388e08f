import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../bridge/fakeBridge';
import type { KindRef, RowEvent, Selectors, TableRow } from '../bridge/types';
import { restartKey, useWatch } from './useWatch';

const pods: KindRef = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const nodes: KindRef = { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false };

const row = (uid: string, name = uid, cells: string[] = ['Running']): TableRow => ({
  uid,
  name,
  namespace: 'web',
  created: null,
  cells,
  health: 'ok',
});

// Animation frames run only when a test says so: that is what shows how many publishes a burst makes.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
function runFrame() {
  const due = [...frames.values()];
  frames.clear();
  act(() => due.forEach((callback) => callback(0)));
}

let bridge: FakeBridge;
let nextStreamId: number;
// Each channel numbers its messages from 0, as the shell does.
const sent = new Map<number, number>();
beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
  bridge = new FakeBridge().install();
  nextStreamId = 1;
  sent.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QM_IPC__;
});

const starts = () => bridge.calls.filter((c) => c.cmd === 'watch_start');
const stops = () => bridge.calls.filter((c) => c.cmd === 'stream_stop').map((c) => c.args.id);
const startOf = (context: string) => starts().find((c) => c.args.context === context) as Call;
const channelOf = (call: Call) => Number(String(call.args.onEvent).split(':')[1]);

function send(context: string, message: RowEvent) {
  const channel = channelOf(startOf(context));
  const index = sent.get(channel) ?? 0;
  sent.set(channel, index + 1);
  act(() => bridge.push(channel, { index, message }));
}
async function answer(context: string, columns = ['Status']) {
  const id = nextStreamId++;
  await act(async () => startOf(context).resolve({ id, columns }));
  return id;
}
async function reject(context: string, error: unknown) {
  await act(async () => startOf(context).reject(error));
}

interface Props {
  contexts: string[];
  kind?: KindRef | null;
  namespace?: string;
  options?: Selectors;
}
const mount = (props: Props) =>
  renderHook((p: Props) => useWatch(p.contexts, p.kind, p.namespace ?? '', p.options), { initialProps: props });

describe('useWatch starting and stopping streams', () => {
  it.each([
    { description: 'no kind', props: { contexts: ['a'], kind: null } },
    { description: 'no clusters', props: { contexts: [], kind: pods } },
  ])('with $description gives the empty state and starts nothing', ({ props }) => {
    const { result, unmount } = mount(props);
    const { rows, columns, synced, errors, feed } = result.current;
    expect({ rows, columns, synced, errors, size: feed.size }).toEqual({
      rows: [],
      columns: [],
      synced: new Set(),
      errors: new Map(),
      size: 0,
    });
    unmount();
    expect(bridge.calls).toEqual([]);
  });

  it('starts one stream per cluster with the namespace only for a namespaced kind', () => {
    mount({ contexts: ['a', 'b'], kind: pods, namespace: 'web', options: { labelSelector: 'app=x' } });
    expect(starts().map((c) => [c.args.context, c.args.namespace, c.args.labelSelector])).toEqual([
      ['a', 'web', 'app=x'],
      ['b', 'web', 'app=x'],
    ]);
    bridge.calls = [];
    mount({ contexts: ['a'], kind: nodes, namespace: 'web' });
    expect(starts()[0].args.namespace).toBeNull();
  });

  it('stops every started stream on unmount, and a stream whose start answers late at once', async () => {
    const { unmount, result } = mount({ contexts: ['a', 'b'], kind: pods });
    const first = await answer('a');
    unmount();
    expect(stops()).toEqual([first]);
    const late = await answer('b');
    expect(stops()).toEqual([first, late]);
    expect(frames.size).toBe(0);
    expect(result.current.columns).toEqual([]);
  });

  const restarts: { description: string; next: Props; restart: boolean }[] = [
    { description: 'a new list with the same clusters', next: { contexts: ['a', 'b'], kind: pods }, restart: false },
    {
      description: 'a new options record with the same texts',
      next: { contexts: ['a', 'b'], kind: pods, options: {} },
      restart: false,
    },
    {
      description: 'a kind differing only in verbs and name',
      next: { contexts: ['a', 'b'], kind: { ...pods, kind: 'Podx', verbs: ['get'] } },
      restart: false,
    },
    { description: 'another cluster order', next: { contexts: ['b', 'a'], kind: pods }, restart: true },
    { description: 'another namespace', next: { contexts: ['a', 'b'], kind: pods, namespace: 'x' }, restart: true },
    {
      description: 'a label selector',
      next: { contexts: ['a', 'b'], kind: pods, options: { labelSelector: 'x' } },
      restart: true,
    },
    {
      description: 'a field selector',
      next: { contexts: ['a', 'b'], kind: pods, options: { fieldSelector: 'x' } },
      restart: true,
    },
    { description: 'another version', next: { contexts: ['a', 'b'], kind: { ...pods, version: 'v2' } }, restart: true },
  ];
  it.each(restarts)('$description restarts the streams: $restart', async ({ next, restart }) => {
    const { rerender, result } = mount({ contexts: ['a', 'b'], kind: pods });
    await answer('a');
    await answer('b');
    send('a', { type: 'upsert', rows: [row('u1')] });
    runFrame();
    expect(result.current.rows).toHaveLength(1);
    rerender(next);
    expect(stops()).toEqual(restart ? [1, 2] : []);
    expect(starts()).toHaveLength(restart ? 4 : 2);
    // A restart clears the table in the very render that asked for it.
    expect(result.current.rows).toHaveLength(restart ? 0 : 1);
  });

  it('a namespace change restarts even a cluster-scoped kind, which never sends it', () => {
    const { rerender } = mount({ contexts: ['a'], kind: nodes, namespace: '' });
    rerender({ contexts: ['a'], kind: nodes, namespace: 'web' });
    expect(starts().map((c) => c.args.namespace)).toEqual([null, null]);
  });

  it('the restart key keeps its five parts apart', () => {
    expect(restartKey(['a', 'b'], pods, '', {})).not.toBe(restartKey(['a\nb'], pods, '', {}));
    expect(restartKey(['a'], pods, '', { labelSelector: 'x' })).not.toBe(
      restartKey(['a'], pods, '', { fieldSelector: 'x' }),
    );
  });
});

describe('useWatch merging messages', () => {
  async function twoClusters() {
    const hook = mount({ contexts: ['a', 'b'], kind: pods });
    await answer('a', ['Status', 'Ready']);
    await answer('b', ['Status', 'Ready']);
    runFrame();
    return hook;
  }
  const keys = (rows: { key: string }[]) => rows.map((r) => r.key);

  it('keeps rows of two clusters with the same uid apart', async () => {
    const { result } = await twoClusters();
    send('a', { type: 'upsert', rows: [row('same', 'p-a')] });
    send('b', { type: 'upsert', rows: [row('same', 'p-b')] });
    runFrame();
    expect(result.current.rows.map((r) => [r.key, r.context, r.name])).toEqual([
      ['a|same', 'a', 'p-a'],
      ['b|same', 'b', 'p-b'],
    ]);
    expect(result.current.columns).toEqual(['Status', 'Ready']);
  });

  it('publishes a burst of messages once, in the next frame, with all their effects', async () => {
    const { result } = await twoClusters();
    const before = result.current;
    send('a', { type: 'upsert', rows: [row('1'), row('2'), row('3')] });
    send('a', { type: 'delete', uids: ['2'] });
    send('b', { type: 'error', message: 'watch failed: 500' });
    // Nothing is published inside a handler; the three messages asked for one frame between them.
    expect(result.current).toBe(before);
    expect(frames.size).toBe(1);
    runFrame();
    expect(keys(result.current.rows)).toEqual(['a|1', 'a|3']);
    expect(result.current.errors).toEqual(new Map([['b', 'watch failed: 500']]));
    expect(frames.size).toBe(0);
  });

  it('keeps a row object until an upsert replaces it, in its place; a re-added key goes last', async () => {
    const { result } = await twoClusters();
    send('a', { type: 'upsert', rows: [row('1'), row('2'), row('3')] });
    runFrame();
    const [one, two] = result.current.rows;
    send('a', { type: 'upsert', rows: [row('2', '2', ['Failed'])] });
    runFrame();
    expect(result.current.rows[0]).toBe(one);
    expect(result.current.rows[1]).not.toBe(two);
    expect(result.current.rows[1].cells).toEqual(['Failed']);
    send('a', { type: 'delete', uids: ['1'] });
    send('a', { type: 'upsert', rows: [row('1')] });
    runFrame();
    expect(keys(result.current.rows)).toEqual(['a|2', 'a|3', 'a|1']);
  });

  it('keeps the order of the live map through long runs of deletes, replacements and re-adds of two clusters', async () => {
    const { result } = await twoClusters();
    // The model: an insertion-ordered map, as the rows must read after every frame.
    const model = new Map<string, string>();
    let state = 11;
    const random = () => (state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    const mismatches: string[] = [];
    for (let frame = 0; frame < 60 && mismatches.length === 0; frame++) {
      for (let change = 0; change < 20; change++) {
        const context = random() < 0.5 ? 'a' : 'b';
        const uid = String(Math.floor(random() * 30));
        const key = `${context}|${uid}`;
        // Deletes outweigh adds in the first half and the reverse after, so the holes pile up and are squeezed out.
        if (random() < (frame < 30 ? 0.6 : 0.2)) {
          send(context, { type: 'delete', uids: [uid] });
          model.delete(key);
        } else {
          const name = `v${frame}-${change}`;
          send(context, { type: 'upsert', rows: [row(uid, name)] });
          model.set(key, name);
        }
      }
      runFrame();
      const shown = result.current.rows.map((r) => `${r.key}=${r.name}`);
      const expected = [...model].map(([key, name]) => `${key}=${name}`);
      if (shown.join() !== expected.join()) mismatches.push(`frame ${frame}: ${shown} instead of ${expected}`);
    }
    expect(mismatches).toEqual([]);
  });

  it('a synced list prunes only its own cluster, and an empty one empties it', async () => {
    const { result } = await twoClusters();
    send('a', { type: 'upsert', rows: [row('1'), row('2')] });
    send('b', { type: 'upsert', rows: [row('1'), row('9')] });
    send('a', { type: 'error', message: 'gone away' });
    send('a', { type: 'synced', uids: ['2'] });
    runFrame();
    expect(keys(result.current.rows)).toEqual(['a|2', 'b|1', 'b|9']);
    expect([...result.current.synced]).toEqual(['a']);
    expect(result.current.errors.size).toBe(0);
    send('b', { type: 'synced', uids: [] });
    runFrame();
    expect(keys(result.current.rows)).toEqual(['a|2']);
  });

  it('copies synced and errors on every publish; a delete of an unknown uid still publishes', async () => {
    const { result } = await twoClusters();
    const before = result.current;
    send('a', { type: 'delete', uids: ['nothing'] });
    runFrame();
    expect(result.current).not.toBe(before);
    expect(result.current.synced).not.toBe(before.synced);
    expect(result.current.errors).not.toBe(before.errors);
    expect(result.current.rows).toEqual([]);
  });

  it('a rejected start leaves the other cluster live and counts as synced with its error for the run', async () => {
    const { result } = mount({ contexts: ['a', 'b'], kind: pods });
    await reject('a', 'Forbidden: pods is forbidden');
    await answer('b');
    send('b', { type: 'upsert', rows: [row('1')] });
    send('b', { type: 'synced', uids: ['1'] });
    runFrame();
    expect(result.current.errors).toEqual(new Map([['a', 'Forbidden: pods is forbidden']]));
    expect(result.current.synced).toEqual(new Set(['a', 'b']));
    expect(keys(result.current.rows)).toEqual(['b|1']);
    expect(starts()).toHaveLength(2);
  });

  it('after a restart, messages and answers of the old run change nothing', async () => {
    const { result, rerender } = await twoClusters();
    rerender({ contexts: ['a'], kind: nodes });
    act(() => bridge.push(channelOf(starts()[0]), { index: 0, message: { type: 'upsert', rows: [row('old')] } }));
    await act(async () => starts()[2].resolve({ id: 7, columns: ['Roles'] }));
    runFrame();
    expect(result.current.rows).toEqual([]);
    expect(result.current.columns).toEqual(['Roles']);
  });
});
