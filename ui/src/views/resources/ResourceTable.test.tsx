import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { KindRef, RowEvent, TableRow } from '../../bridge/types';
import { catalogueKinds } from '../../catalog/kinds';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { ResourceTable } from './ResourceTable';
import { slotMargin } from './tableLayout';

const kind = (name: string): KindRef => catalogueKinds.find((entry) => entry.ref.kind === name)!.ref;
const pods = kind('Pod');
const podColumns = ['Ready', 'Status', 'Restarts', 'IP'];
const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

const pod = (uid: string, name: string, extra: Partial<TableRow> = {}): TableRow => ({
  uid,
  name,
  namespace: 'default',
  created: minutesAgo(10.5),
  cells: ['1/1', 'Running', '0', '10.0.0.1'],
  health: 'ok',
  ...extra,
});

// Animation frames run when a test says so: the table shows what the last published frame held.
let frames: FrameRequestCallback[];
function runFrame() {
  const due = frames;
  frames = [];
  act(() => due.forEach((callback) => callback(0)));
}

let bridge: FakeBridge;
const sent = new Map<number, number>();
const starts = () => bridge.calls.filter((call) => call.cmd === 'watch_start');
const startOf = (context: string) => starts().find((call) => call.args.context === context) as Call;
const channelOf = (call: Call) => Number(String(call.args.onEvent).split(':')[1]);

function send(context: string, message: RowEvent) {
  const channel = channelOf(startOf(context));
  const index = sent.get(channel) ?? 0;
  sent.set(channel, index + 1);
  act(() => bridge.push(channel, { index, message }));
}
async function answer(context: string, columns = podColumns) {
  await act(async () => startOf(context).resolve({ id: starts().indexOf(startOf(context)) + 1, columns }));
}
async function showRows(rowsOf: Record<string, TableRow[]>, columns = podColumns) {
  for (const [context, rows] of Object.entries(rowsOf)) {
    await answer(context, columns);
    send(context, { type: 'upsert', rows });
    send(context, { type: 'synced', uids: rows.map((row) => row.uid) });
  }
  runFrame();
}

const headers = () => [...document.querySelectorAll('.th')].map((th) => th.textContent);
const names = () => [...document.querySelectorAll('.tr .td.name')].map((td) => td.textContent);
const count = () => document.querySelector('.count')?.textContent;
const emptyText = () => document.querySelector('.tbody .empty')?.textContent;
const key = (name: string, extra: object = {}) => fireEvent.keyDown(window, { key: name, ...extra });
const rowOf = (name: string) =>
  [...document.querySelectorAll('.tr')].find((tr) => tr.querySelector('.name')?.textContent === name)!;

function mount(contexts: string[], kindRef = pods, namespace = '') {
  resetUiStore({ contexts, kind: kindRef, namespace, view: 'resources' });
  return render(<ResourceTable />);
}

// jsdom lays nothing out: the table's body gets the size of a window's, so the virtual list has rows to show.
const bodySize = { width: 1000, height: 600 };
const sizeSpies = () => [
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(bodySize.height),
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(bodySize.width),
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(bodySize.height),
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(bodySize.width),
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    ...bodySize,
    x: 0,
    y: 0,
    top: 0,
    left: 0,
    right: bodySize.width,
    bottom: bodySize.height,
    toJSON: () => '',
  }),
];

beforeEach(() => {
  sizeSpies();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  bridge = new FakeBridge().install();
  sent.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__QM_IPC__;
});

describe('columns and chips', () => {
  it('two clusters: the Cluster column first, remove buttons, short environment tags', async () => {
    mount(['dev-a', 'gke_acme_europe_prod-b']);
    await showRows({ 'dev-a': [pod('1', 'web-1')], 'gke_acme_europe_prod-b': [pod('1', 'web-2')] });
    expect(headers()).toEqual(['Cluster', 'Name', 'Namespace', 'Ready', 'Status', 'Restarts', 'IP', 'Age']);
    expect([...document.querySelectorAll('.tr')].map((tr) => tr.querySelector('.td')?.textContent)).toEqual([
      'dev-a',
      'prod-b',
    ]);
    expect(screen.getAllByLabelText('Remove')).toHaveLength(2);
    expect([...document.querySelectorAll('.chip .env-tag')].map((tag) => tag.textContent)).toEqual(['DEV', 'PROD']);
    // the strongest environment colours the strip
    expect(document.querySelector('.env-strip')?.className).toBe('env-strip env-prod');
    fireEvent.click(screen.getAllByLabelText('Remove')[0]);
    expect(ui().contexts).toEqual(['gke_acme_europe_prod-b']);
  });

  it('one cluster: no Cluster column, no remove button, the full environment tag', async () => {
    mount(['staging']);
    await showRows({ staging: [pod('1', 'web-1')] });
    expect(headers()[0]).toBe('Name');
    expect(screen.queryByLabelText('Remove')).toBeNull();
    expect(document.querySelector('.chip .env-tag')?.textContent).toBe('STAGING');
    // The name is apart from the tag, so that it alone gives way to an ellipsis.
    expect(document.querySelector('.chip .chip-name')?.textContent).toBe('staging');
  });

  it('a cluster-scoped kind has no namespace select nor column; a chosen namespace hides the column', async () => {
    const view = mount(['dev'], kind('Node'));
    await showRows({ dev: [pod('1', 'node-1', { namespace: null })] }, ['Status', 'Roles']);
    expect(headers()).toEqual(['Name', 'Status', 'Roles', 'Age']);
    expect(document.querySelector('.ns-select')).toBeNull();
    view.unmount();
    bridge.calls = [];
    sent.clear();
    resetUiStore({ namespaces: { dev: ['kube-system', 'default'] } });
    ui().set({ contexts: ['dev'], kind: pods, namespace: 'team-x', view: 'resources' });
    render(<ResourceTable />);
    await showRows({ dev: [pod('1', 'web-1')] });
    expect(headers()).toEqual(['Name', 'Ready', 'Status', 'Restarts', 'IP', 'Age']);
    // the current namespace is offered though no list names it
    const options = [...document.querySelectorAll('.ns-select option')].map((option) => option.textContent);
    expect(options).toEqual(['All namespaces', 'team-x', 'default', 'kube-system']);
    fireEvent.change(document.querySelector('.ns-select')!, { target: { value: 'default' } });
    expect(ui().namespace).toBe('default');
  });
});

describe('cells', () => {
  it('Status pill, Ready bar, Restarts with the age of the last restart, cluster text as plain text', async () => {
    mount(['dev']);
    await showRows({
      dev: [
        pod('1', 'a-crash', {
          cells: ['0/1', 'CrashLoopBackOff', '7', '10.0.0.2'],
          health: 'error',
          lastRestart: minutesAgo(3.5),
        }),
        pod('2', 'b-<img src=x onerror=alert(1)>', { cells: ['0/0', '', '0', '<b>ip</b>'] }),
      ],
    });
    const crash = rowOf('a-crash');
    expect(crash.className).toBe('tr h-error');
    expect(crash.querySelector('.pill')?.className).toBe('pill s-error');
    expect((crash.querySelector('.ready-bar span') as HTMLElement).style.width).toBe('0%');
    expect(crash.querySelector('.restarts')?.textContent).toBe('7 · 3m ago');
    // Each cell's tooltip holds the whole of what it shows, which may be cut short with an ellipsis.
    expect([...crash.querySelectorAll('.td')].map((td) => td.getAttribute('title'))).toEqual([
      'a-crash',
      'default',
      '0/1',
      'CrashLoopBackOff',
      '7 · 3m ago',
      '10.0.0.2',
      '10m',
    ]);
    const other = rowOf('b-<img src=x onerror=alert(1)>');
    expect(other.querySelector('img, b')).toBeNull();
    expect(other.querySelector('.mono-cell')?.textContent).toBe('<b>ip</b>');
    expect(other.querySelector('.pill')).toBeNull();
    expect(other.querySelector('.restarts')).toBeNull();
    expect((other.querySelector('.ready-bar span') as HTMLElement).style.width).toBe('0%');
    expect([...other.querySelectorAll('.td')].at(-1)?.textContent).toBe('10m');
  });
});

describe('counts, filter, health chips and empty texts', () => {
  const twelve = Array.from({ length: 12 }, (_, i) =>
    pod(String(i), `${i < 3 ? 'web' : 'db'}-${i}`, { health: i < 2 ? 'error' : i < 5 ? 'warn' : 'ok' }),
  );

  it('loading, then every cluster synced without rows', async () => {
    mount(['dev', 'stage']);
    await answer('dev');
    send('dev', { type: 'synced', uids: [] });
    runFrame();
    expect(emptyText()).toBe('Loading…');
    expect(document.querySelector('.spin')).not.toBeNull();
    await answer('stage');
    send('stage', { type: 'synced', uids: [] });
    runFrame();
    expect(emptyText()).toBe('No pods found.');
    expect(document.querySelector('.spin')).toBeNull();
    expect(document.querySelector('.health-chips')).toBeNull();
  });

  it('every cluster failed before a row came: the body shows why, without a spinner, until the streams start anew', async () => {
    mount(['dev', 'gke_p_z_prod']);
    await answer('dev');
    send('dev', { type: 'error', message: 'Cannot reach the API server: connection refused' });
    runFrame();
    // The other cluster may still answer.
    expect(emptyText()).toBe('Loading…');
    await act(async () => startOf('gke_p_z_prod').reject('Cannot reach the API server: timed out'));
    runFrame();
    expect(emptyText()).toBe(
      'dev: Cannot reach the API server: connection refusedprod: Cannot reach the API server: timed out',
    );
    expect(document.querySelector('.spin')).toBeNull();
    bridge.calls = [];
    sent.clear();
    act(() => ui().setNamespace('default'));
    expect(emptyText()).toBe('Loading…');
    expect(document.querySelector('.spin')).not.toBeNull();
    // One cluster listing nothing is no failure of the table, and a failed one is not waited for.
    await answer('dev');
    send('dev', { type: 'synced', uids: [] });
    await answer('gke_p_z_prod');
    send('gke_p_z_prod', { type: 'error', message: 'Unauthorized' });
    runFrame();
    expect(emptyText()).toBe('No pods found.');
    expect(document.querySelector('.spin')).toBeNull();
  });

  it('the count shows visible / total while something is hidden; the chips filter by health', async () => {
    mount(['dev']);
    await showRows({ dev: twelve });
    expect(count()).toBe('12');
    const chips = () => [...document.querySelectorAll('.hchip')].map((chip) => chip.textContent);
    expect(chips()).toEqual(['All 12', 'Healthy 7', 'Warning 3', 'Failing 2']);
    act(() => ui().setFilter('web'));
    expect(count()).toBe('3 / 12');
    fireEvent.click(screen.getByText('Failing'));
    expect(names()).toEqual(['web-0', 'web-1']);
    expect(document.querySelector('.hchip.on')?.textContent).toBe('Failing 2');
    // with Warning active and is:error no row is left
    fireEvent.click(screen.getByText('Warning'));
    act(() => ui().setFilter('is:error'));
    expect(emptyText()).toBe('No matches for this filter.');
    fireEvent.click(screen.getByText('Warning'));
    expect(names()).toEqual(['web-0', 'web-1']);
    fireEvent.click(screen.getByLabelText('Clear'));
    expect(ui().filter).toBe('');
    expect(count()).toBe('12');
  });

  it('a cluster error shows in the banner with its display name; the rows of the others stay', async () => {
    mount(['dev', 'gke_p_z_prod']);
    await showRows({ dev: [pod('1', 'web-1')], gke_p_z_prod: [pod('2', 'web-2')] });
    send('gke_p_z_prod', { type: 'error', message: 'watch ended: <i>410</i>' });
    runFrame();
    expect(document.querySelector('.error-banner')?.textContent).toBe(' prod: watch ended: <i>410</i>');
    expect(document.querySelector('.error-banner i')).toBeNull();
    expect(names()).toEqual(['web-1', 'web-2']);
  });
});

describe('sorting', () => {
  it('by name first, a header click flips or changes the column; Age puts the newest first', async () => {
    mount(['dev']);
    await showRows({
      dev: [
        pod('1', 'pod-10', { created: minutesAgo(5), cells: ['1/1', 'Running', '0', '10.0.0.9'] }),
        pod('2', 'pod-2', { created: null, cells: ['1/1', 'Pending', '0', '10.0.0.10'] }),
        pod('3', 'Pod-1', { created: minutesAgo(1), cells: ['1/1', 'Running', '0', '10.0.0.1'] }),
      ],
    });
    expect(names()).toEqual(['Pod-1', 'pod-2', 'pod-10']);
    expect(document.querySelector('.th svg')?.parentElement?.textContent).toBe('Name');
    fireEvent.click(screen.getByText('Name'));
    expect(names()).toEqual(['pod-10', 'pod-2', 'Pod-1']);
    fireEvent.click(screen.getByText('Age'));
    expect(names()).toEqual(['Pod-1', 'pod-10', 'pod-2']);
    fireEvent.click(screen.getByText('IP'));
    expect(names()).toEqual(['Pod-1', 'pod-10', 'pod-2']);
    fireEvent.click(screen.getByText('Status'));
    expect(names()).toEqual(['pod-2', 'Pod-1', 'pod-10']);
  });
});

describe('keys, clicks and the row menu', () => {
  const five = ['a', 'b', 'c', 'd', 'e'].map((name, i) => pod(String(i), name, { namespace: 'ns' }));

  it('ArrowDown selects the first row, j and k move, End and Home jump, Enter opens the detail', async () => {
    mount(['dev']);
    await showRows({ dev: five });
    const selectedName = () => document.querySelector('.tr.selected .name')?.textContent;
    key('ArrowDown');
    expect(selectedName()).toBe('a');
    expect(ui().selectedRef).toEqual({ context: 'dev', kind: pods, namespace: 'ns', name: 'a' });
    key('j');
    key('j');
    key('k');
    expect(selectedName()).toBe('b');
    key('End');
    expect(selectedName()).toBe('e');
    key('ArrowDown');
    expect(selectedName()).toBe('e');
    key('Home');
    expect(selectedName()).toBe('a');
    key('Enter');
    expect(ui().detail).toMatchObject({ ref: { name: 'a' }, tab: 'overview' });
    key('Escape');
    expect(ui().detail).toBeNull();
    key('Escape');
    expect(ui().selected).toBeNull();
  });

  it('the body is as tall as its row slots while the top rows show, and as the rows once the last ones show', async () => {
    mount(['dev']);
    const many = Array.from({ length: 3_000 }, (_, i) => pod(String(i), `pod-${String(i).padStart(4, '0')}`));
    await showRows({ dev: many });
    const bodyHeight = () => (document.querySelector('.tbody > div:last-child') as HTMLElement).style.height;
    expect(bodyHeight()).toBe(`${(3_000 + slotMargin) * 32}px`);
    const body = document.querySelector('.tbody') as HTMLElement;
    vi.spyOn(body, 'scrollTop', 'get').mockReturnValue(3_000 * 32 - bodySize.height);
    fireEvent.scroll(body);
    expect(names().at(-1)).toBe('pod-2999');
    expect(bodyHeight()).toBe(`${3_000 * 32}px`);
  });

  it('a selection hidden by the filter counts as none: Enter does nothing, ArrowDown takes the first visible', async () => {
    mount(['dev']);
    await showRows({ dev: five });
    fireEvent.click(rowOf('a'));
    act(() => ui().setFilter('d'));
    key('Enter');
    expect(ui().detail).toBeNull();
    key('l');
    expect(ui().detail).toBeNull();
    key('ArrowDown');
    expect(ui().selected).toBe('dev|3');
  });

  it("single keys run the selected row's actions; Shift+L and keys under a dialog do nothing", async () => {
    mount(['dev']);
    await showRows({ dev: five });
    fireEvent.click(rowOf('c'));
    expect(key('L', { shiftKey: true })).toBe(true);
    expect(ui().detail).toBeNull();
    expect(key('l')).toBe(false);
    expect(ui().detail).toMatchObject({ ref: { name: 'c' }, tab: 'logs' });
    act(() => ui().set({ detail: null, paletteOpen: true }));
    key('s');
    key('ArrowDown');
    expect(ui().detail).toBeNull();
    expect(ui().selected).toBe('dev|2');
    act(() => ui().set({ paletteOpen: false }));
    // a key that ran an action has its default suppressed; the rest keep theirs
    expect(key('s')).toBe(false);
    expect(key('x')).toBe(true);
  });

  it('/ and Ctrl+F focus the filter; ArrowDown there leaves it and selects the first row', async () => {
    mount(['dev']);
    await showRows({ dev: five });
    const filterInput = document.querySelector('.filter input') as HTMLInputElement;
    expect(filterInput.placeholder).toBe('Filter  (/ or CtrlF)');
    key('/');
    expect(document.activeElement).toBe(filterInput);
    fireEvent.keyDown(filterInput, { key: 'ArrowDown' });
    expect(document.activeElement).not.toBe(filterInput);
    expect(ui().selected).toBe('dev|0');
    key('f', { ctrlKey: true });
    expect(document.activeElement).toBe(filterInput);
    fireEvent.change(filterInput, { target: { value: 'c' } });
    fireEvent.keyDown(filterInput, { key: 'Escape' });
    expect(ui().filter).toBe('');
    expect(document.activeElement).toBe(filterInput);
  });

  it("double click opens; the context menu lists the row's actions, runs one and closes on a click", async () => {
    mount(['dev']);
    await showRows({ dev: five });
    fireEvent.doubleClick(rowOf('b'));
    expect(ui().detail).toMatchObject({ ref: { name: 'b' }, tab: 'overview' });
    act(() => ui().closeDetail());
    const opened = fireEvent.contextMenu(rowOf('d'), { clientX: 40, clientY: 50 });
    expect(opened).toBe(false);
    expect(ui().selected).toBe('dev|3');
    const menu = document.querySelector('.menu') as HTMLElement;
    expect([...menu.querySelectorAll('button')].map((button) => button.textContent)).toEqual([
      'Details↵',
      'LogsL',
      'ShellS',
      'Edit YAMLE',
      'Events',
      'Copy nameC',
      'Delete⌫',
    ]);
    expect(menu.querySelector('button.danger')?.textContent).toBe('Delete⌫');
    expect([menu.style.left, menu.style.top]).toEqual(['40px', '50px']);
    // The release of the press that opened it is no click on the menu's window.
    fireEvent.click(rowOf('d'));
    expect(document.querySelector('.menu')).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('Delete'));
    fireEvent.click(screen.getByText('Delete'));
    expect(ui().confirm?.title).toBe('Delete pod/d in ns?');
    expect(document.querySelector('.menu')).toBeNull();
    fireEvent.contextMenu(rowOf('a'), { clientX: 40, clientY: 50 });
    act(() => window.dispatchEvent(new Event('blur')));
    expect(document.querySelector('.menu')).toBeNull();
  });

  it('the hint bar names the pod keys, and goes while the detail panel is open', async () => {
    mount(['dev']);
    await showRows({ dev: five });
    expect(document.querySelector('.hint')?.textContent).toBe(
      '↑↓ navigate↵ detailsL logsS shellE yaml⌫ deleteCtrlK commands? help',
    );
    act(() => ui().openDetail({ context: 'dev', kind: pods, name: 'a', namespace: 'default' }));
    expect(document.querySelector('.hint')).toBeNull();
  });
});

describe('usage columns and the capacity panel', () => {
  const usageOf = (name: string, cpu: number, mem: number) => ({
    namespace: 'default',
    name,
    cpu,
    mem,
    cpuRequest: 0.1,
    memRequest: 0,
    cpuLimit: 1,
    memLimit: null,
  });
  const cells = (title: string) => {
    const at = headers().indexOf(title);
    return [...document.querySelectorAll('.tr')].map((tr) => tr.querySelectorAll('.td')[at]?.textContent);
  };
  const setUsage = (usage: object) => act(() => ui().set({ usage: usage as never }));

  it('pods: CPU and Memory join once a shown cluster has metrics; sorting by CPU puts the busiest first', async () => {
    mount(['dev']);
    await showRows({ dev: [pod('1', 'web-1'), pod('2', 'web-2'), pod('3', 'web-3')] });
    expect(headers()).not.toContain('CPU');
    setUsage({ dev: { available: false, byKey: {}, at: 1 } });
    expect(headers()).not.toContain('CPU');
    setUsage({
      dev: {
        available: true,
        at: 2,
        byKey: {
          'default/web-1': usageOf('web-1', 0.2, 64 * 1_048_576),
          'default/web-2': usageOf('web-2', 0.95, 32 * 1_048_576),
        },
      },
    });
    expect(headers()).toEqual(['Name', 'Namespace', 'Ready', 'Status', 'Restarts', 'IP', 'CPU', 'Memory', 'Age']);
    // A pod without figures (just started) has empty cells.
    expect(cells('CPU')).toEqual(['200m20%', '950m⚠ 95%', '']);
    expect(cells('Memory')).toEqual(['64 Mino limit', '32 Mino limit', '']);
    fireEvent.click(screen.getByText('CPU'));
    expect(names()).toEqual(['web-2', 'web-1', 'web-3']);
    fireEvent.click(screen.getByText('Memory'));
    expect(names()).toEqual(['web-1', 'web-2', 'web-3']);
    // New figures reorder the rows while a usage column is the sort column.
    setUsage({ dev: { available: true, at: 3, byKey: { 'default/web-3': usageOf('web-3', 2, 0) } } });
    expect(names()).toEqual(['web-3', 'web-1', 'web-2']);
  });

  it('nodes: the capacity panel above the table, usage cells in taller rows, an en dash without metrics', async () => {
    mount(['dev', 'lab'], kind('Node'));
    const GiB = 1024 ** 3;
    const node = (name: string, cpu: number | null) => ({
      name,
      cpu,
      mem: cpu === null ? null : 2 * GiB,
      cpuAllocatable: 4,
      memAllocatable: 8 * GiB,
      cpuRequested: 1,
      memRequested: GiB,
      pods: 3,
    });
    await showRows({ dev: [pod('1', 'node-a', { namespace: null })], lab: [pod('1', 'node-b', { namespace: null })] }, [
      'Status',
    ]);
    expect(headers()).not.toContain('CPU');
    const calls = bridge.calls.filter((call) => call.cmd === 'node_usage');
    expect(calls.map((call) => call.args.context)).toEqual(['dev', 'lab']);
    await act(async () => calls[0].resolve({ available: true, nodes: [node('node-a', 2)], top: [] }));
    await act(async () => calls[1].resolve({ available: false, nodes: [node('node-b', null)], top: [] }));
    expect(headers()).toEqual(['Cluster', 'Name', 'Status', 'CPU', 'Memory', 'Age']);
    expect(cells('CPU')).toEqual(['2.00 / 4.0025% req', '– / 4.0025% req']);
    expect(cells('Memory')).toEqual(['2.0 Gi / 8.0 Gi13% req', '– / 8.0 Gi13% req']);
    expect((document.querySelector('.tr') as HTMLElement).style.height).toBe('44px');
    const panel = document.querySelector('.resources > .capacity + .table');
    expect(panel).not.toBeNull();
    expect(document.querySelector('.cap-head')?.textContent).toBe('CPU25%used · 2.00 of 8.00');
  });

  it('nodes: no columns and no panel while no report names a node', async () => {
    mount(['dev'], kind('Node'));
    await showRows({ dev: [pod('1', 'node-a', { namespace: null })] }, ['Status']);
    const [call] = bridge.calls.filter((c) => c.cmd === 'node_usage');
    await act(async () => call.resolve({ available: true, nodes: [], top: [] }));
    expect(headers()).toEqual(['Name', 'Status', 'Age']);
    expect(document.querySelector('.capacity')).toBeNull();
    expect((document.querySelector('.tr') as HTMLElement).style.height).toBe('32px');
  });
});
