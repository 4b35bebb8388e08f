import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient } from '../bridge/api';
import { FakeBridge, type Call } from '../bridge/fakeBridge';
import type { ContextReport, KindRef } from '../bridge/types';
import { createUiStore, type UiStore } from './createUiStore';
import { MemoryStorage } from './memoryStorage';
import { legacyStorageKey, storageKey } from './persisted';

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
const summary = {
  version: 'v1.36.0',
  platform: 'linux/amd64',
  nodes: 1,
  nodesReady: 1,
  pods: 3,
  namespaces: 2,
  latencyMs: 4,
};
const jobs: KindRef = { group: 'batch', version: 'v1', kind: 'Job', plural: 'jobs', namespaced: true };

let bridge: FakeBridge;
let storage: MemoryStorage;
// Answers per command; a command without one stays pending.
let answers: Record<string, (call: Call) => void>;

beforeEach(() => {
  bridge = new FakeBridge().install();
  storage = new MemoryStorage();
  answers = {};
  bridge.answer = (call) => answers[call.cmd]?.(call);
});
afterEach(() => {
  delete window.__QM_IPC__;
  vi.useRealTimers();
});

function storeWith(persisted?: object, key = storageKey): UiStore {
  if (persisted) storage.setItem(key, JSON.stringify(persisted));
  return createUiStore({ api: new ApiClient(), storage, now: () => 1_000 });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd);

describe('start', () => {
  it('first start with empty storage: defaults and the overview', () => {
    const state = storeWith().getState();
    expect(state).toMatchObject({
      contexts: [],
      namespace: '',
      theme: 'auto',
      detailWidth: 560,
      view: 'overview',
      report: null,
    });
    expect(state.kind.kind).toBe('Pod');
  });

  it('stored clusters start in the resource view', () => {
    expect(storeWith({ contexts: ['a'] }).getState().view).toBe('resources');
  });

  it('the legacy record is used, and the first change writes it under the current key only', () => {
    const legacy = JSON.stringify({ contexts: ['old'], theme: 'dark' });
    const store = storeWith(JSON.parse(legacy), legacyStorageKey);
    expect(store.getState()).toMatchObject({ contexts: ['old'], theme: 'dark' });
    store.getState().setFilter('x');
    expect(JSON.parse(storage.getItem(storageKey) ?? '{}')).toMatchObject({ contexts: ['old'], theme: 'dark' });
    expect(storage.getItem(legacyStorageKey)).toBe(legacy);
  });

  it('every change writes the persisted fields', () => {
    const store = storeWith();
    store.getState().toggleFavorite('a');
    expect(JSON.parse(storage.getItem(storageKey) ?? '{}').favorites).toEqual(['a']);
  });
});

describe('loadContexts', () => {
  it.each([
    { description: 'a vanished cluster is dropped', stored: ['a', 'gone'], contexts: ['a'], view: 'resources' },
    { description: 'none left: the overview', stored: ['gone'], contexts: [], view: 'overview' },
    {
      description: "the report's order does not reorder the selection",
      stored: ['b', 'a'],
      contexts: ['b', 'a'],
      view: 'resources',
    },
  ])('$description', async ({ stored, contexts, view }) => {
    answers.list_contexts = (call) => call.resolve(report('a', 'b'));
    const store = storeWith({ contexts: stored });
    await store.getState().loadContexts();
    expect(store.getState()).toMatchObject({ contexts, view, report: report('a', 'b') });
  });

  it('a reload empties probes, discovery and namespaces but keeps issues and usage', async () => {
    answers.reload_contexts = (call) => call.resolve(report('a'));
    const store = storeWith();
    const usage = { available: true, byKey: {}, at: 1 };
    store.getState().set({
      probes: { a: { state: 'loading' } },
      discovered: { a: [] },
      namespaces: { a: [] },
      issues: { a: { items: [], at: 1 } },
      usage: { a: usage },
    });
    await store.getState().loadContexts(true);
    expect(commands('reload_contexts')).toHaveLength(1);
    expect(store.getState()).toMatchObject({
      probes: {},
      discovered: {},
      namespaces: {},
      issues: { a: { items: [], at: 1 } },
      usage: { a: usage },
    });
  });

  it('a failure shows an error toast and changes nothing else', async () => {
    answers.list_contexts = (call) => call.reject('Command list_contexts not found');
    const store = storeWith({ contexts: ['a'] });
    await store.getState().loadContexts();
    expect(store.getState()).toMatchObject({
      report: null,
      contexts: ['a'],
      view: 'resources',
      toasts: [{ id: 1, kind: 'error', text: 'Command list_contexts not found' }],
    });
  });
});

describe('probes', () => {
  it('a reachable cluster is stored with its summary and its issues are loaded', async () => {
    answers.cluster_summary = (call) => call.resolve(summary);
    answers.cluster_issues = (call) => call.resolve([{ kind: 'Node', name: 'n1', reason: 'NotReady' }]);
    const store = storeWith();
    await store.getState().probe('a');
    await settle();
    expect(store.getState().probes.a).toEqual({ state: 'ok', data: summary });
    expect(store.getState().issues.a).toEqual({ items: [{ kind: 'Node', name: 'n1', reason: 'NotReady' }], at: 1_000 });
  });

  it('an unreachable cluster keeps the failure text and loads no issues', async () => {
    answers.cluster_summary = (call) => call.reject('Cannot reach the API server: Connection refused (os error 111)');
    const store = storeWith();
    const probing = store.getState().probe('a');
    expect(store.getState().probes.a).toEqual({ state: 'loading' });
    await probing;
    expect(store.getState().probes.a).toEqual({
      state: 'error',
      error: 'Cannot reach the API server: Connection refused (os error 111)',
    });
    expect(commands('cluster_issues')).toHaveLength(0);
  });

  it('failed issues are stored with their text and time', async () => {
    answers.cluster_issues = (call) => call.reject(new Error('timed out connecting to the cluster'));
    const store = storeWith();
    await store.getState().loadIssues('a');
    expect(store.getState().issues.a).toEqual({ error: 'timed out connecting to the cluster', at: 1_000 });
  });

  it('probeAll runs at most six at once, in report order', async () => {
    const pending: Call[] = [];
    answers.cluster_summary = (call) => pending.push(call);
    answers.list_contexts = (call) => call.resolve(report(...Array.from({ length: 10 }, (_, i) => `c${i}`)));
    const store = storeWith();
    await store.getState().loadContexts();
    const all = store.getState().probeAll();
    expect(pending.map((call) => call.args.context)).toEqual(['c0', 'c1', 'c2', 'c3', 'c4', 'c5']);
    pending[2].reject('down');
    await settle();
    expect(pending.map((call) => call.args.context)).toHaveLength(7);
    expect(pending[6].args.context).toBe('c6');
    for (let i = 0; i < 10; i++) {
      pending[i]?.reject('down');
      await settle();
    }
    await all;
    expect(pending).toHaveLength(10);
  });

  it('probeAll with onlyUnprobed skips clusters that have a result', async () => {
    answers.list_contexts = (call) => call.resolve(report('a', 'b', 'c'));
    answers.cluster_summary = (call) => call.reject('down');
    const store = storeWith();
    await store.getState().loadContexts();
    store.getState().set({ probes: { b: { state: 'error', error: 'down' } } });
    await store.getState().probeAll(true);
    expect(commands('cluster_summary').map((call) => call.args.context)).toEqual(['a', 'c']);
  });
});

describe('opening clusters', () => {
  it.each([
    {
      description: 'another single cluster resets the namespace',
      current: ['a'],
      open: ['b'],
      namespace: undefined,
      expected: '',
    },
    {
      description: 'the same single cluster keeps it',
      current: ['a'],
      open: ['a'],
      namespace: undefined,
      expected: 'web',
    },
    {
      description: 'several clusters keep it',
      current: ['a'],
      open: ['a', 'b'],
      namespace: undefined,
      expected: 'web',
    },
    {
      description: 'an explicit namespace always wins',
      current: ['a'],
      open: ['b'],
      namespace: 'ops',
      expected: 'ops',
    },
  ])('$description', ({ current, open, namespace, expected }) => {
    const store = storeWith({ contexts: current, namespace: 'web' });
    store.getState().set({ selected: 'a|uid', filter: 'x', view: 'overview' });
    store.getState().openResources(open, undefined, namespace);
    expect(store.getState()).toMatchObject({
      contexts: open,
      namespace: expected,
      selected: null,
      filter: '',
      view: 'resources',
    });
  });

  it('probes, discovers and lists the namespaces of each opened cluster once', async () => {
    answers.discover = (call) => call.resolve([jobs]);
    answers.list_namespaces = (call) => call.resolve(['default']);
    const store = storeWith();
    store.getState().set({ probes: { a: { state: 'loading' } } });
    store.getState().openResources(['a', 'b'], jobs);
    await settle();
    expect(store.getState().kind).toEqual(jobs);
    expect(commands('cluster_summary').map((call) => call.args.context)).toEqual(['b']);
    expect(commands('discover').map((call) => call.args)).toEqual([
      { context: 'a', refresh: false },
      { context: 'b', refresh: false },
    ]);
    expect(store.getState().namespaces).toEqual({ a: ['default'], b: ['default'] });
    store.getState().openResources(['a']);
    await settle();
    expect(commands('discover')).toHaveLength(2);
    expect(commands('list_namespaces')).toHaveLength(2);
  });

  it('a failed discovery leaves no entry, so the next opening asks again', async () => {
    answers.discover = (call) => call.reject('forbidden');
    const store = storeWith();
    await store.getState().ensureDiscovery('a');
    expect(store.getState().discovered).toEqual({});
    await store.getState().ensureDiscovery('a');
    expect(commands('discover')).toHaveLength(2);
  });

  it('opening no clusters does nothing', () => {
    const store = storeWith({ contexts: ['a'] });
    store.getState().openResources([]);
    expect(store.getState().contexts).toEqual(['a']);
  });

  it.each([
    {
      description: 'a plain click opens only that cluster',
      current: ['a', 'b'],
      context: 'c',
      additive: false,
      contexts: ['c'],
      view: 'resources',
    },
    {
      description: 'an additive click adds a cluster',
      current: ['a'],
      context: 'b',
      additive: true,
      contexts: ['a', 'b'],
      view: 'resources',
    },
    {
      description: 'an additive click removes an open cluster',
      current: ['a', 'b'],
      context: 'a',
      additive: true,
      contexts: ['b'],
      view: 'resources',
    },
    {
      description: 'an additive click on the only open cluster returns to the overview',
      current: ['a'],
      context: 'a',
      additive: true,
      contexts: [],
      view: 'overview',
    },
  ])('$description', ({ current, context, additive, contexts, view }) => {
    const store = storeWith({ contexts: current });
    store.getState().toggleContext(context, additive);
    expect(store.getState()).toMatchObject({ contexts, view });
  });
});

describe('small operations', () => {
  it.each([
    { description: '"auto" removes the override', value: 'auto', envs: { b: 'dev' } },
    { description: '"none" is stored as none', value: 'none', envs: { a: 'none', b: 'dev' } },
    { description: 'an environment is stored', value: 'stage', envs: { a: 'stage', b: 'dev' } },
  ])('setEnv: $description', ({ value, envs }) => {
    const store = storeWith({ envs: { a: 'prod', b: 'dev' } });
    store.getState().setEnv('a', value);
    expect(store.getState().envs).toEqual(envs);
  });

  it('setDetailTab without an open detail does nothing; with one it keeps the container unless given', () => {
    const store = storeWith();
    store.getState().setDetailTab('logs');
    expect(store.getState().detail).toBeNull();
    const ref = { context: 'a', kind: jobs, namespace: 'web', name: 'j' };
    store.getState().openDetail(ref, 'logs', 'main');
    store.getState().setDetailTab('shell');
    expect(store.getState().detail).toEqual({ ref, tab: 'shell', container: 'main' });
    store.getState().setDetailTab('logs', 'sidecar');
    expect(store.getState().detail?.container).toBe('sidecar');
  });

  it('setKind clears the selection and shows the resources', () => {
    const store = storeWith();
    store.getState().set({ selected: 'a|1', view: 'overview' });
    store.getState().setKind(jobs);
    expect(store.getState()).toMatchObject({ kind: jobs, selected: null, view: 'resources' });
  });

  it('select keeps a reference only with a key', () => {
    const store = storeWith();
    const ref = { context: 'a', kind: jobs, namespace: 'web', name: 'j' };
    store.getState().select('a|1', ref);
    expect(store.getState()).toMatchObject({ selected: 'a|1', selectedRef: ref });
    store.getState().select(null, ref);
    expect(store.getState()).toMatchObject({ selected: null, selectedRef: null });
  });

  it('sampleUsage keys pods by namespace and name; a failure changes nothing', async () => {
    const pod = {
      namespace: 'web',
      name: 'p',
      cpu: 0.1,
      mem: 1e6,
      cpuRequest: 0,
      memRequest: 0,
      cpuLimit: null,
      memLimit: null,
    };
    answers.pod_usage = (call) => call.resolve({ available: true, pods: [pod] });
    const store = storeWith();
    await store.getState().sampleUsage('a');
    expect(commands('pod_usage')[0].args).toEqual({ context: 'a' });
    expect(store.getState().usage.a).toEqual({ available: true, byKey: { 'web/p': pod }, at: 1_000 });
    answers.pod_usage = (call) => call.reject('metrics down');
    await store.getState().sampleUsage('a');
    expect(store.getState().usage.a.byKey).toEqual({ 'web/p': pod });
  });

  it('loadForwards passes its failure on', async () => {
    answers.portforward_list = (call) => call.reject('boom');
    await expect(storeWith().getState().loadForwards()).rejects.toBe('boom');
  });
});

describe('toasts', () => {
  it('an info goes after 3.5 s and an error shown with it after 8 s', () => {
    vi.useFakeTimers();
    const store = storeWith();
    store.getState().toast('Failed', 'error');
    store.getState().toast('Copied');
    expect(store.getState().toasts).toEqual([
      { id: 1, kind: 'error', text: 'Failed' },
      { id: 2, kind: 'info', text: 'Copied' },
    ]);
    vi.advanceTimersByTime(3_499);
    expect(store.getState().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([1]);
    vi.advanceTimersByTime(4_499);
    expect(store.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toEqual([]);
  });

  it('toastError shows the display text of any failure', () => {
    const store = storeWith();
    store.getState().toastError(new Error('boom'));
    store.getState().toastError({ code: 5 });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['error', 'boom'],
      ['error', '{"code":5}'],
    ]);
  });
});
