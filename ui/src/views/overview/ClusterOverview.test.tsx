import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ClusterIssue, ClusterSummaryReport, ContextReport } from '../../bridge/types';
import { ui } from '../../store';
import type { IssueState, ProbeState } from '../../store/state';
import { resetUiStore } from '../../store/testing';
import { ClusterOverview } from './ClusterOverview';

const report = (names: string[], files = ['/home/u/.kube/config'], errors: string[] = []): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: name === 'dev' ? 'team-a' : null,
    server: `https://${name}.example:6443`,
    source: files[0] ?? '',
    isCurrent: false,
  })),
  files,
  errors,
});
const summary = (fields: Partial<ClusterSummaryReport> = {}): ClusterSummaryReport => ({
  version: 'v1.36.1',
  platform: 'linux/amd64',
  nodes: 4,
  nodesReady: 4,
  pods: 1234,
  namespaces: 7,
  latencyMs: 18,
  ...fields,
});
const ok = (fields: Partial<ClusterSummaryReport> = {}): ProbeState => ({ state: 'ok', data: summary(fields) });
const pods = (count: number, prefix: string): ClusterIssue[] =>
  Array.from({ length: count }, (_, i) => ({
    kind: 'Pod',
    namespace: 'shop',
    name: `${prefix}-${i}`,
    reason: 'CrashLoopBackOff',
  }));
const found = (items: ClusterIssue[], at = Date.now()): IssueState => ({ items, at });

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = {
    environment: (call) => call.resolve({ sandboxed: false, kubeDir: '/home/u/.kube' }),
    discover: (call) => call.resolve([]),
    list_namespaces: (call) => call.resolve([]),
  };
  bridge.answer = (call) => answers[call.cmd]?.(call);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args.context);
const card = (context: string) => document.querySelector(`.card[data-context="${context}"]`) as HTMLElement;
const rows = () => [...document.querySelectorAll('.attention-row')] as HTMLElement[];
const summaryLine = () => document.querySelector('.ov-head .muted')!.textContent;

// Renders the overview on a store whose clusters were all probed already (so that mounting probes nothing).
function renderProbed(
  probes: Record<string, ProbeState>,
  issues: Record<string, IssueState> = {},
  favorites: string[] = [],
) {
  resetUiStore({ report: report(Object.keys(probes)), probes, issues, favorites });
  return render(<ClusterOverview />);
}

describe('cards', () => {
  it('a cluster with 3 of 4 nodes ready shows the warning figure, a three-quarter bar and the not-ready foot', () => {
    renderProbed({ 'prod-eu': ok({ nodesReady: 3 }) }, { 'prod-eu': found([]) });
    const prod = card('prod-eu');
    expect(prod.className).toBe('card ok attn');
    expect(prod.querySelector('.dot')!.className).toBe('dot warn');
    const nodes = prod.querySelector('.card-metrics > div')!;
    expect(nodes.textContent).toBe('3/4nodes ready');
    expect(nodes.className).toBe('warn');
    const bar = prod.querySelector('.ready-bar.wide > span') as HTMLElement;
    expect([bar.className, bar.style.width]).toEqual(['s-warn', '75%']);
    expect(prod.querySelector('.card-foot > .warn')!.textContent).toBe('1 node not ready');
    expect(prod.querySelector('.card-foot > .mono')!.textContent).toBe('v1.36.1 · 18 ms');
  });

  it.each([
    {
      description: 'healthy',
      probe: ok(),
      issues: found([]),
      className: 'card ok',
      dot: 'ok',
      foot: 'Healthy',
      figures: ['4/4', /^1\D234$/, '7'],
      bar: ['s-ok', '100%'],
    },
    {
      description: 'counts it may not read',
      probe: ok({ nodes: 0, nodesReady: 0, pods: null, namespaces: null }),
      issues: undefined,
      className: 'card ok',
      dot: 'ok',
      foot: 'Checking…',
      figures: ['0/0', '–', '–'],
      bar: ['s-ok', '0%'],
    },
    {
      description: 'with issues',
      probe: ok(),
      issues: found(pods(2, 'web')),
      className: 'card ok attn',
      dot: 'warn',
      foot: '2 issues',
      figures: ['4/4', /^1\D234$/, '7'],
      bar: ['s-ok', '100%'],
    },
  ])('a reachable cluster, $description', ({ probe, issues, className, dot, foot, figures, bar }) => {
    renderProbed({ staging: probe }, issues ? { staging: issues } : {});
    const staging = card('staging');
    expect(staging.className).toBe(className);
    expect(staging.querySelector('.dot')!.className).toBe(`dot ${dot}`);
    const values = [...staging.querySelectorAll('.card-metrics b')].map((value) => value.textContent);
    figures.forEach((figure, i) => expect(values[i]).toMatch(figure));
    expect([...staging.querySelectorAll('.card-metrics span')].map((label) => label.textContent)).toEqual([
      'nodes ready',
      'pods',
      'namespaces',
    ]);
    const fill = staging.querySelector('.ready-bar > span') as HTMLElement;
    expect([fill.className, fill.style.width]).toEqual(bar);
    expect(staging.querySelector('.card-foot > span')!.textContent).toBe(foot);
  });

  it.each([
    { description: 'never probed', probe: undefined, className: 'card idle', dot: 'idle', message: null },
    {
      description: 'connecting',
      probe: { state: 'loading' } as ProbeState,
      className: 'card loading',
      dot: 'loading',
      message: ['card-msg muted', 'Connecting…'],
    },
    {
      description: 'unreachable',
      probe: { state: 'error', error: 'timed out connecting to the cluster' } as ProbeState,
      className: 'card error',
      dot: 'error',
      message: ['card-msg error', 'timed out connecting to the clusterRetry'],
    },
  ])('a cluster $description shows no figures', ({ probe, className, dot, message }) => {
    resetUiStore({ report: report(['qa']), probes: probe ? { qa: probe } : {} });
    bridge.answer = () => {}; // a probe started by the mount stays pending
    render(<ClusterOverview />);
    if (!probe) act(() => ui().set({ probes: {} }));
    const qa = card('qa');
    expect(qa.className).toBe(className);
    expect(qa.querySelector('.dot')!.className).toBe(`dot ${dot}`);
    expect(qa.querySelector('.card-metrics, .card-foot')).toBeNull();
    const shown = qa.querySelector('.card-msg');
    expect(shown && [shown.className, shown.textContent]).toEqual(message);
  });

  it('shows the head marks, the sub-line and the default namespace', () => {
    renderProbed({ 'gke_shop_eu_web-prod': ok(), dev: ok() }, {}, ['gke_shop_eu_web-prod']);
    const web = card('gke_shop_eu_web-prod');
    expect(web.querySelector('.card-title')!.textContent).toBe('web-prod');
    expect(web.querySelector('.card-title')!.getAttribute('title')).toBe('gke_shop_eu_web-prod');
    expect(web.querySelector('.star.on')).not.toBeNull();
    expect(web.querySelector('.ctx-key')!.textContent).toBe('Ctrl1');
    expect(web.querySelector('.env-tag')!.textContent).toBe('PROD');
    expect(web.querySelector('.card-sub')!.textContent).toBe('gke_shop_eu_web-prod');
    expect(web.querySelector('.card-sub')!.getAttribute('title')).toBe('https://gke_shop_eu_web-prod.example:6443');
    expect(web.querySelector('.card-ns')).toBeNull();
    const dev = card('dev');
    expect(dev.querySelector('.star')).toBeNull();
    expect(dev.querySelector('.ctx-key')).toBeNull(); // only the starred clusters are numbered while there are some
    expect(dev.querySelector('.card-sub')!.textContent).toBe('https://dev.example:6443');
    expect(dev.querySelector('.card-ns')!.textContent).toBe('ns: team-a');
    // starred first, then by name
    expect([...document.querySelectorAll('.card')].map((c) => c.getAttribute('data-context'))).toEqual([
      'gke_shop_eu_web-prod',
      'dev',
    ]);
  });

  it('a click on a card opens that cluster alone; Retry re-probes only its cluster and opens nothing', async () => {
    answers.cluster_summary = (call) => call.resolve(summary());
    answers.cluster_issues = (call) => call.resolve([]);
    renderProbed({ a: { state: 'error', error: 'connection refused' }, b: { state: 'error', error: 'down' } });
    fireEvent.click(within(card('a')).getByRole('button', { name: 'Retry' }));
    expect(card('a').textContent).toContain('Connecting…');
    await settle();
    expect(commands('cluster_summary')).toEqual(['a']);
    expect(ui().probes.a).toEqual(ok());
    expect(ui().view).toBe('overview');
    expect(ui().contexts).toEqual([]);

    fireEvent.click(card('b').querySelector('.card-sub')!);
    expect(ui()).toMatchObject({ view: 'resources', contexts: ['b'] });
  });
});

describe('probes and issue loads', () => {
  it('mounting probes the clusters without a result, and again after the contexts are read anew', async () => {
    answers.cluster_summary = (call) => call.resolve(summary());
    answers.cluster_issues = (call) => call.resolve([]);
    resetUiStore({ report: report(['a', 'b', 'c']), probes: { b: ok() } });
    render(<ClusterOverview />);
    await settle();
    expect(commands('cluster_summary')).toEqual(['a', 'c']);
    expect(commands('cluster_issues')).toEqual(['a', 'c']);
    act(() => ui().set({ report: report(['a', 'b', 'c', 'd']) }));
    await settle();
    expect(commands('cluster_summary')).toEqual(['a', 'c', 'd']);
  });

  it('"Refresh all" probes every cluster again', async () => {
    answers.cluster_issues = (call) => call.resolve([]);
    renderProbed({ a: ok(), b: { state: 'error', error: 'down' } });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh all' }));
    expect(commands('cluster_summary')).toEqual(['a', 'b']);
    expect(card('a').textContent).toContain('Connecting…');
  });

  it('reloads the issues of the reachable clusters every minute while shown, and stops when left', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    answers.cluster_issues = (call) => call.resolve([]);
    const { unmount } = renderProbed({
      a: ok(),
      b: { state: 'error', error: 'down' },
      c: ok(),
      d: { state: 'loading' },
    });
    bridge.calls = [];
    await act(() => vi.advanceTimersByTimeAsync(59_999));
    expect(commands('cluster_issues')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(commands('cluster_issues')).toEqual(['a', 'c']);
    expect(Object.keys(ui().issues)).toEqual(['a', 'c']);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('summary line', () => {
  it('counts the clusters, the ones that need attention and the unreachable ones, with the totals and the last check', () => {
    vi.useFakeTimers({ now: 1_000_000 });
    renderProbed(
      {
        a: ok({ nodes: 3, nodesReady: 2, pods: 1000 }),
        b: ok({ nodes: 2, pods: 500 }),
        c: ok({ nodes: 1, pods: null }),
        d: { state: 'error', error: 'down' },
      },
      { a: found([], 940_000), b: found(pods(1, 'b'), 990_000), c: found(pods(2, 'c'), 980_000) },
    );
    expect(summaryLine()).toMatch(
      /^3 connected · 2 need attention · 1 unreachable · 6 nodes · 1\D500 pods · checked 10s ago$/,
    );
    expect(document.querySelector('.ov-head .warn')!.textContent).toBe('2 need attention');
    expect(document.querySelector('.ov-head .error')!.textContent).toBe('1 unreachable');
  });
});

describe('attention list', () => {
  it('45 issues over three clusters: 30 rows and "and 15 more"', () => {
    renderProbed(
      { a: ok(), b: ok(), c: ok() },
      { a: found(pods(15, 'a')), b: found(pods(15, 'b')), c: found(pods(15, 'c')) },
    );
    expect(rows()).toHaveLength(30);
    expect(rows()[29].querySelector('b')!.textContent).toBe('b-14');
    expect(document.querySelector('.attention-more')!.textContent).toBe('and 15 more');
  });

  it('is left out when nothing needs attention', () => {
    renderProbed({ a: ok() }, { a: found([]) });
    expect(screen.queryByText('Needs attention')).toBeNull();
  });

  it('a node shows a warning dot and its kind; a pod an error dot, its namespace and its age', () => {
    vi.useFakeTimers({ now: Date.parse('2026-05-02T10:05:00Z') });
    renderProbed(
      { gke_p_z_web: ok() },
      {
        gke_p_z_web: found([
          { kind: 'Node', name: 'node-3', reason: 'NotReady' },
          { kind: 'Pod', namespace: 'shop', name: 'api-7', reason: 'CrashLoopBackOff', since: '2026-05-02T10:00:00Z' },
        ]),
      },
    );
    const cells = (row: HTMLElement) => [...row.children].map((child) => [child.className, child.textContent]);
    expect(cells(rows()[0])).toEqual([
      ['hdot warn', ''],
      ['attention-what', 'node-3 NotReady'],
      ['muted', 'web · node'],
      ['attention-when muted', ''],
    ]);
    expect(cells(rows()[1])).toEqual([
      ['hdot error', ''],
      ['attention-what', 'api-7 CrashLoopBackOff'],
      ['muted', 'web · shop'],
      ['attention-when muted', '5m'],
    ]);
  });

  it('a row opens its object on its cluster; an issue of an unknown kind opens nothing', () => {
    renderProbed(
      { a: ok(), b: ok() },
      {
        b: found([
          { kind: 'Job', namespace: 'batch-ns', name: 'nightly', reason: 'Failed' },
          { kind: 'Node', name: 'n1', reason: 'NotReady' },
          { kind: 'CronJob' as ClusterIssue['kind'], namespace: 'x', name: 'odd', reason: 'Failed' },
        ]),
      },
    );
    act(() => ui().set({ namespace: 'elsewhere' }));
    fireEvent.click(rows()[2]);
    expect(ui()).toMatchObject({ view: 'overview', contexts: [], detail: null });

    fireEvent.click(rows()[0]);
    expect(ui()).toMatchObject({
      view: 'resources',
      contexts: ['b'],
      namespace: 'batch-ns',
      kind: { group: 'batch', kind: 'Job' },
    });
    expect(ui().detail).toMatchObject({
      tab: 'overview',
      ref: {
        context: 'b',
        namespace: 'batch-ns',
        name: 'nightly',
        kind: { group: 'batch', version: 'v1', kind: 'Job', plural: 'jobs' },
      },
    });

    act(() => ui().set({ view: 'overview' }));
    fireEvent.click(rows()[1]);
    expect(ui()).toMatchObject({ contexts: ['b'], namespace: '', kind: { group: '', kind: 'Node' } });
    expect(ui().detail).toMatchObject({ tab: 'overview', ref: { context: 'b', namespace: null, name: 'n1' } });
  });

  it('cluster text stays text', () => {
    renderProbed(
      { a: ok() },
      { a: found([{ kind: 'Pod', namespace: 'ns', name: '<img src=x onerror=alert(1)>', reason: '<b>bold</b>' }]) },
    );
    expect(rows()[0].querySelector('.attention-what')!.textContent).toBe('<img src=x onerror=alert(1)> <b>bold</b>');
    expect(document.querySelector('img')).toBeNull();
  });
});

describe('onboarding', () => {
  it.each([
    {
      description: 'two files read',
      files: ['/home/u/.kube/config', '/etc/k.yaml'],
      text: 'Quillmarsh reads the same kubeconfig files as kubectl. No contexts were found in /home/u/.kube/config, /etc/k.yaml.',
    },
    {
      description: 'no file read',
      files: [],
      text: 'Quillmarsh reads the same kubeconfig files as kubectl. No contexts were found.',
    },
  ])('without contexts, $description', async ({ files, text }) => {
    resetUiStore({ report: report([], files, ['/etc/k.yaml: not a kubeconfig']) });
    render(<ClusterOverview />);
    await settle();
    expect(screen.getByRole('heading', { name: 'Connect your clusters' })).toBeTruthy();
    expect(document.querySelector('.onboarding p')!.textContent).toBe(text);
    expect(document.querySelector('.onboarding .error.small')!.textContent).toBe('/etc/k.yaml: not a kubeconfig');
    expect(screen.getByRole('button', { name: 'Grant access to ~/.kube…' }).className).toBe('btn primary');
    fireEvent.click(screen.getByRole('button', { name: 'Add a kubeconfig file…' }));
    expect(ui().settingsOpen).toBe(true);
    expect(document.querySelector('.card, .attention')).toBeNull();
  });

  it('is not shown while there are contexts', () => {
    renderProbed({ a: ok() });
    expect(document.querySelector('.onboarding')).toBeNull();
  });
});
