import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fakeBridge';
import type { ContextReport, KindRef } from '../bridge/types';
import { ui, uiStore } from '../store';
import { resetUiStore } from '../store/testing';
import { menuPosition } from './EnvMenu';
import { Sidebar } from './Sidebar';

const report = (...names: string[]): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: `https://${name}`,
    source: '/home/u/.kube/config',
    isCurrent: false,
  })),
  files: ['/home/u/.kube/config'],
  errors: [],
});
const widgets: KindRef = { group: 'example.com', version: 'v1', kind: 'Widget', plural: 'widgets', namespaced: true };

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
  resetUiStore();
});
afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
});

const items = () => [...document.querySelectorAll('.ctx-item')].map((item) => item.getAttribute('data-context'));
const item = (name: string) => document.querySelector(`.ctx-item[data-context="${name}"]`) as HTMLElement;

describe('Sidebar clusters', () => {
  it("lists the report's clusters, starred first, with their count, short names and environment tags", () => {
    resetUiStore({ report: report('prod-eu', 'gke_p_z_dev-1', 'minikube'), favorites: ['minikube'] });
    render(<Sidebar />);
    expect(items()).toEqual(['minikube', 'gke_p_z_dev-1', 'prod-eu']);
    expect(screen.getByText('Clusters').textContent).toBe('Clusters 3');
    expect(item('gke_p_z_dev-1').querySelector('.ctx-name')?.textContent).toBe('dev-1');
    expect(item('prod-eu').querySelector('.env-tag')?.className).toBe('env-tag env-prod');
    expect(item('minikube').querySelector('.env-tag')?.textContent).toBe('LOCAL');
    expect(item('prod-eu').title).toBe(
      'prod-eu\nhttps://prod-eu\n/home/u/.kube/config\nRight-click to set its environment',
    );
  });

  it('numbers only the starred clusters when there are any', () => {
    resetUiStore({ report: report('a', 'b', 'c'), favorites: ['c'] });
    render(<Sidebar />);
    expect(item('c').querySelector('kbd.ctx-key')?.textContent).toBe('Ctrl1');
    expect(item('a').querySelector('kbd.ctx-key')).toBeNull();
  });

  it('filters by a subsequence of the lower-cased name', () => {
    resetUiStore({ report: report('Staging-EU', 'prod-us', 'dev') });
    render(<Sidebar />);
    fireEvent.change(screen.getByPlaceholderText('Filter clusters'), { target: { value: 'SEU' } });
    expect(items()).toEqual(['Staging-EU']);
    fireEvent.change(screen.getByPlaceholderText('Filter clusters'), { target: { value: '' } });
    expect(items()).toHaveLength(3);
  });

  it('says so when the kubeconfig has no contexts', () => {
    resetUiStore({ report: report() });
    render(<Sidebar />);
    expect(screen.getByText('No kubeconfig contexts found. Add a kubeconfig in Settings.')).toBeTruthy();
  });

  it('a click opens one cluster, Ctrl+click adds one, and the star does not open', () => {
    bridge.answer = () => {};
    resetUiStore({ report: report('a', 'b') });
    render(<Sidebar />);
    fireEvent.click(item('a'));
    expect(ui().contexts).toEqual(['a']);
    fireEvent.click(item('b'), { ctrlKey: true });
    expect(ui().contexts).toEqual(['a', 'b']);
    expect(item('a').className).toBe('ctx-item active');
    fireEvent.click(within(item('b')).getByLabelText('Favorite'));
    expect(ui().favorites).toEqual(['b']);
    expect(ui().contexts).toEqual(['a', 'b']);
  });

  it('shows the probe state as the dot', () => {
    resetUiStore({
      report: report('a', 'b', 'c', 'd'),
      probes: {
        a: { state: 'loading' },
        b: { state: 'error', error: 'down' },
        c: {
          state: 'ok',
          data: { version: '', platform: '', nodes: 0, nodesReady: 0, pods: 0, namespaces: 0, latencyMs: 1 },
        },
      },
    });
    render(<Sidebar />);
    expect(['a', 'b', 'c', 'd'].map((name) => item(name).querySelector('.dot')?.className)).toEqual([
      'dot loading',
      'dot error',
      'dot ok',
      'dot idle',
    ]);
  });
});

describe('environment menu', () => {
  it('marks the current choice, and choosing sets or clears the override', () => {
    resetUiStore({ report: report('prod-eu') });
    render(<Sidebar />);
    fireEvent.contextMenu(item('prod-eu'), { clientX: 10, clientY: 20 });
    const menu = screen.getByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((entry) => entry.textContent),
    ).toEqual(['Production', 'Staging', 'Development', 'Local', 'None', 'Detect from name✓']);
    fireEvent.click(within(menu).getByText('None'));
    expect(ui().envs).toEqual({ 'prod-eu': 'none' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(item('prod-eu').querySelector('.env-tag')).toBeNull();

    fireEvent.contextMenu(item('prod-eu'), { clientX: 10, clientY: 20 });
    fireEvent.click(within(screen.getByRole('menu')).getByText('Detect from name'));
    expect(ui().envs).toEqual({});
    expect(item('prod-eu').querySelector('.env-tag')?.textContent).toBe('PROD');
  });

  it('losing focus closes it', () => {
    resetUiStore({ report: report('a') });
    render(<Sidebar />);
    fireEvent.contextMenu(item('a'));
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    { description: 'inside the window', x: 100, y: 50, at: { left: 100, top: 50 } },
    { description: 'near the bottom right corner', x: 1400, y: 880, at: { left: 1240, top: 700 } },
  ])('is placed $description', ({ x, y, at }) => {
    expect(menuPosition(x, y, 1440, 900)).toEqual(at);
  });
});

describe('kind list', () => {
  it('shows only in the resource view, marks the current kind and switches kinds', () => {
    resetUiStore({ report: report('a') });
    const { rerender } = render(<Sidebar />);
    expect(document.querySelector('.kinds')).toBeNull();
    act(() => ui().set({ view: 'resources', contexts: ['a'] }));
    rerender(<Sidebar />);
    expect(screen.getByText('Pods').className).toBe('nav-item active');
    fireEvent.click(screen.getByText('CronJobs'));
    expect(ui().kind.kind).toBe('CronJob');
    expect(screen.getByText('CronJobs').className).toBe('nav-item active');
  });

  it("lists the first open cluster's custom resources by group, open where the current kind is", () => {
    resetUiStore({
      report: report('a', 'b'),
      view: 'resources',
      contexts: ['a', 'b'],
      kind: widgets,
      discovered: { a: [widgets, { ...widgets, group: 'argoproj.io', kind: 'Workflow' }], b: [] },
    });
    render(<Sidebar />);
    const groups = [...document.querySelectorAll('details.crd-group')] as HTMLDetailsElement[];
    expect(groups.map((g) => [g.querySelector('summary')?.textContent, g.open])).toEqual([
      ['argoproj.io', false],
      ['example.com', true],
    ]);
    expect(screen.getByText('Widget').className).toBe('nav-item active');
  });
});

describe('footer and overview', () => {
  it.each([
    { title: 'Apply YAML', field: 'applyOpen' },
    { title: 'Settings', field: 'settingsOpen' },
    { title: 'Help & keyboard shortcuts (?)', field: 'helpOpen' },
  ] as const)('"$title" opens its dialog', ({ title, field }) => {
    render(<Sidebar />);
    fireEvent.click(screen.getByTitle(title));
    expect(uiStore.getState()[field]).toBe(true);
  });

  it('the overview button is active in the overview and switches to it', () => {
    resetUiStore({ view: 'resources', contexts: ['a'] });
    render(<Sidebar />);
    const overview = screen.getByText('Overview');
    expect(overview.className).toBe('nav-item');
    fireEvent.click(overview);
    expect(ui().view).toBe('overview');
    expect(screen.getByText('Overview').className).toBe('nav-item active');
  });
});
