import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ObjRef, RowEvent, TableRow } from '../../bridge/types';
import { countTag, EventsTab } from './EventsTab';

const pod: ObjRef = {
  context: 'dev',
  kind: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  namespace: 'shop',
  name: 'web-1',
};
const node: ObjRef = {
  context: 'dev',
  kind: { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false },
  name: 'n1',
};

const event = (
  uid: string,
  type: string,
  reason: string,
  count: string,
  message: string,
  created: string,
): TableRow => ({
  uid,
  name: uid,
  namespace: 'shop',
  created,
  cells: [type, reason, 'pod/web-1', count, message],
  health: 'ok',
});

let bridge: FakeBridge;
beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => clearTimeout(handle));
  bridge = new FakeBridge().install();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 5)));
const start = () => bridge.calls.find((call) => call.cmd === 'watch_start') as Call;
let index = 0;
async function send(message: RowEvent) {
  act(() => bridge.push(Number(String(start().args.onEvent).split(':')[1]), { index: index++, message }));
  await settle();
}

describe('countTag', () => {
  it.each<[string, string | null]>([
    ['1', null],
    ['0', null],
    ['5', '×5'],
    ['', null],
    ['many', null],
    ['12', '×12'],
  ])('%s', (count, tag) => expect(countTag(count)).toBe(tag));
});

describe('EventsTab', () => {
  beforeEach(() => {
    index = 0;
  });

  it('watches the events about the object in its namespace', async () => {
    render(<EventsTab objRef={pod} />);
    expect(start().args).toMatchObject({
      context: 'dev',
      namespace: 'shop',
      kind: { group: '', version: 'v1', kind: 'Event', plural: 'events' },
      fieldSelector: 'involvedObject.name=web-1,involvedObject.kind=Pod',
    });
    expect(screen.getByText('Loading…')).toBeTruthy();
  });

  it('watches every namespace for a cluster-scoped object', () => {
    render(<EventsTab objRef={node} />);
    expect(start().args).toMatchObject({
      namespace: null,
      fieldSelector: 'involvedObject.name=n1,involvedObject.kind=Node',
    });
  });

  it('lists events newest first with their count, and warnings marked', async () => {
    render(<EventsTab objRef={pod} />);
    await act(async () => start().resolve({ id: 9, columns: ['Type', 'Reason', 'Object', 'Count', 'Message'] }));
    await send({ type: 'synced', uids: [] });
    expect(screen.getByText('No recent events. Kubernetes keeps events for about an hour.')).toBeTruthy();
    const now = Date.now();
    await send({
      type: 'upsert',
      rows: [
        event('a', 'Normal', 'Pulled', '1', 'Image pulled', new Date(now - 2 * 3600_000 - 30_000).toISOString()),
        event(
          'b',
          'Warning',
          'BackOff',
          '5',
          '<b>Back-off</b> restarting',
          new Date(now - 10 * 60_000 - 30_000).toISOString(),
        ),
      ],
    });
    const entries = [...document.querySelectorAll('.event')];
    expect(entries.map((entry) => entry.className)).toEqual(['event warn', 'event']);
    expect(entries[0].querySelector('.event-head')!.textContent).toBe('BackOff×510m ago');
    expect(entries[0].querySelector('.event-message')!.textContent).toBe('<b>Back-off</b> restarting');
    expect(entries[0].querySelector('b')).toBeNull();
    expect(entries[1].querySelector('.event-head')!.textContent).toBe('Pulled2h ago');
  });

  it('shows the watch error in place of the list', async () => {
    render(<EventsTab objRef={pod} />);
    await act(async () => start().reject('events is forbidden'));
    await settle();
    const error = screen.getByText('events is forbidden');
    expect(error.className).toBe('pad error');
  });
});
