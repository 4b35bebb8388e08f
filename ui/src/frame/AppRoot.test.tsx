import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, type Call } from '../bridge/fakeBridge';
import type { ContextReport, ObjRef } from '../bridge/types';
import { ui } from '../store';
import { resetUiStore } from '../store/testing';
import { AppRoot } from './AppRoot';
import type { Registry } from './slots';

const report = (...names: string[]): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: null,
    source: '/k',
    isCurrent: false,
  })),
  files: ['/k'],
  errors: [],
});

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = { 'plugin:event|listen': (call) => call.resolve(bridge.calls.length) };
  bridge.answer = (call) => answers[call.cmd]?.(call);
});
afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd);
const views: Registry = {
  components: { overview: () => <p>overview view</p>, resources: () => <p>resources view</p> },
  startup: {},
};
const pod = (context: string): ObjRef => ({
  context,
  kind: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  namespace: 'web',
  name: 'p',
});

describe('AppRoot start-up', () => {
  it('opens only the stored clusters that are still in the kubeconfig', async () => {
    answers.list_contexts = (call) => call.resolve(report('a', 'b'));
    resetUiStore({ contexts: ['gone', 'b'], view: 'resources' });
    render(<AppRoot views={views} />);
    await settle();
    expect(ui().contexts).toEqual(['b']);
    for (const cmd of ['cluster_summary', 'discover', 'list_namespaces']) {
      expect(
        commands(cmd).map((call) => call.args.context),
        cmd,
      ).toEqual(['b']);
    }
    expect(document.querySelector('main.main')?.textContent).toBe('resources view');
  });

  it('without stored clusters shows the overview and opens nothing', async () => {
    answers.list_contexts = (call) => call.resolve(report('a'));
    resetUiStore();
    render(<AppRoot views={views} />);
    expect(document.querySelector('main.main')?.textContent).toBe('');
    await settle();
    expect(document.querySelector('main.main')?.textContent).toBe('overview view');
    expect(commands('cluster_summary')).toHaveLength(0);
  });

  it('a failed context list leaves the main area empty and shows the error', async () => {
    answers.list_contexts = (call) => call.reject('Command list_contexts not found');
    resetUiStore();
    render(<AppRoot views={views} />);
    await settle();
    expect(document.querySelector('main.main')?.textContent).toBe('');
    expect(document.querySelector('.toast.error')?.textContent).toBe('Command list_contexts not found');
  });

  it('reads the forwards at start and on every "forwards" event; "menu" opens its dialog', async () => {
    answers.portforward_list = (call) => call.resolve([]);
    resetUiStore();
    render(<AppRoot views={views} />);
    await settle();
    const handler = (event: string) =>
      commands('plugin:event|listen').find((call) => call.args.event === event)?.args.handler as number;
    expect(commands('portforward_list')).toHaveLength(1);
    act(() => bridge.push(handler('forwards'), { event: 'forwards', id: 1, payload: null }));
    expect(commands('portforward_list')).toHaveLength(2);
    act(() => bridge.push(handler('menu'), { event: 'menu', id: 2, payload: 'about' }));
    expect(ui().aboutOpen).toBe(true);
    act(() => bridge.push(handler('menu'), { event: 'menu', id: 2, payload: 'constructor' }));
  });

  it('unmounting removes the listeners and the keys', async () => {
    resetUiStore();
    const { unmount } = render(<AppRoot views={views} />);
    await settle();
    unmount();
    await settle();
    expect(
      commands('plugin:event|unlisten')
        .map((call) => call.args.event)
        .sort(),
    ).toEqual(['forwards', 'menu']);
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(ui().paletteOpen).toBe(false);
  });

  it('global keys act on the store and prevent the default', async () => {
    answers.list_contexts = (call) => call.resolve(report('a', 'b'));
    resetUiStore();
    render(<AppRoot views={views} />);
    await settle();
    expect(fireEvent.keyDown(window, { key: 'k', ctrlKey: true })).toBe(false);
    expect(ui().paletteOpen).toBe(true);
    fireEvent.keyDown(window, { key: '2', ctrlKey: true });
    expect(ui()).toMatchObject({ contexts: ['b'], view: 'resources' });
    expect(fireEvent.keyDown(window, { key: '3', ctrlKey: true })).toBe(true);
    fireEvent.keyDown(window, { key: '0', ctrlKey: true });
    expect(ui().view).toBe('overview');
  });

  it('deselecting the cluster of the open detail closes it; the detail shows only with the resources', async () => {
    resetUiStore({ contexts: ['a', 'b'], view: 'resources' });
    const withDetail: Registry = { ...views, components: { ...views.components, detail: () => <aside>detail</aside> } };
    render(<AppRoot views={withDetail} />);
    act(() => ui().openDetail(pod('b')));
    expect(document.body.textContent).toContain('detail');
    act(() => ui().set({ view: 'overview' }));
    expect(document.body.textContent).not.toContain('detail');
    act(() => ui().set({ view: 'resources' }));
    act(() => ui().toggleContext('a', true));
    expect(ui().detail).not.toBeNull();
    act(() => ui().toggleContext('b', true));
    expect(ui().detail).toBeNull();
  });

  it("runs the views' start-up tasks in their fixed order and stops them on unmount", async () => {
    const order: string[] = [];
    const task = (name: string) => () => {
      order.push(name);
      return () => order.push(`stop ${name}`);
    };
    resetUiStore();
    const { unmount } = render(
      <AppRoot
        views={{
          components: {},
          startup: { releaseNotes: task('notes'), updateCheck: task('update'), usageSampler: task('usage') },
        }}
      />,
    );
    expect(order.slice(0, 3)).toEqual(['update', 'usage', 'notes']);
    unmount();
    expect(order.slice(-3)).toEqual(['stop update', 'stop usage', 'stop notes']);
  });
});
