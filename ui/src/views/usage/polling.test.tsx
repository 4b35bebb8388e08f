// The two polls of the usage views on a fake clock, against the bridge the page talks through.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { NodeUsageReport, PodUsageEntry } from '../../bridge/types';
import { ui, uiStore } from '../../store';
import { resetUiStore } from '../../store/testing';
import { usePodUsageSampler } from './podUsageSampler';
import { useNodeUsage } from './useNodeUsage';

let bridge: FakeBridge;
const callsOf = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd);
const asked = (cmd: string) => callsOf(cmd).map((call) => call.args.context);
const report = (name: string): NodeUsageReport => ({
  available: true,
  nodes: [{ name, cpu: 1, mem: 1, cpuAllocatable: 2, memAllocatable: 2, cpuRequested: 0, memRequested: 0, pods: 0 }],
  top: [],
});
const settle = (call: Call, how: 'resolve' | 'reject', value: unknown) => act(async () => call[how](value));
const tick = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  bridge = new FakeBridge().install();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useNodeUsage', () => {
  const mount = (contexts: string[], enabled: boolean) =>
    renderHook(({ contexts, enabled }) => useNodeUsage(contexts, enabled), { initialProps: { contexts, enabled } });
  const names = (reports: Record<string, NodeUsageReport>) =>
    Object.fromEntries(Object.entries(reports).map(([context, r]) => [context, r.nodes[0].name]));

  it('asks for every context at once and every 15 s; each answer replaces its context', async () => {
    const hook = mount(['a', 'b'], true);
    expect(asked('node_usage')).toEqual(['a', 'b']);
    await settle(callsOf('node_usage')[0], 'resolve', report('a-1'));
    await settle(callsOf('node_usage')[1], 'resolve', report('b-1'));
    expect(names(hook.result.current)).toEqual({ a: 'a-1', b: 'b-1' });
    await tick(14_999);
    expect(callsOf('node_usage')).toHaveLength(2);
    await tick(1);
    expect(asked('node_usage')).toEqual(['a', 'b', 'a', 'b']);
    await settle(callsOf('node_usage')[2], 'resolve', report('a-2'));
    // A failure keeps the last report of its context.
    await settle(callsOf('node_usage')[3], 'reject', 'metrics down');
    expect(names(hook.result.current)).toEqual({ a: 'a-2', b: 'b-1' });
  });

  it('sends nothing while disabled and keeps what it had', async () => {
    const hook = mount(['a'], false);
    await tick(60_000);
    expect(callsOf('node_usage')).toHaveLength(0);
    hook.rerender({ contexts: ['a'], enabled: true });
    await settle(callsOf('node_usage')[0], 'resolve', report('a-1'));
    hook.rerender({ contexts: ['a'], enabled: false });
    await tick(60_000);
    expect(callsOf('node_usage')).toHaveLength(1);
    expect(names(hook.result.current)).toEqual({ a: 'a-1' });
  });

  it('drops answers that arrive after a stop or a restart', async () => {
    const hook = mount(['a', 'b'], true);
    const [first, second] = callsOf('node_usage');
    hook.rerender({ contexts: ['a', 'b'], enabled: false });
    await settle(first, 'resolve', report('late'));
    expect(hook.result.current).toEqual({});
    hook.rerender({ contexts: ['a', 'b', 'c'], enabled: true });
    await settle(second, 'resolve', report('late'));
    expect(hook.result.current).toEqual({});
    expect(asked('node_usage')).toEqual(['a', 'b', 'a', 'b', 'c']);
    hook.unmount();
    await settle(callsOf('node_usage')[2], 'resolve', report('after unmount'));
    await tick(60_000);
    expect(callsOf('node_usage')).toHaveLength(5);
  });

  it('a removed context loses its report at once and is asked no more', async () => {
    const hook = mount(['a', 'b'], true);
    await settle(callsOf('node_usage')[0], 'resolve', report('a-1'));
    await settle(callsOf('node_usage')[1], 'resolve', report('b-1'));
    hook.rerender({ contexts: ['b'], enabled: true });
    expect(names(hook.result.current)).toEqual({ b: 'b-1' });
    await tick(15_000);
    expect(asked('node_usage').slice(2)).toEqual(['b', 'b']);
    // Added back, it starts without a report until its own answer.
    hook.rerender({ contexts: ['b', 'a'], enabled: true });
    expect(names(hook.result.current)).toEqual({ b: 'b-1' });
  });
});

describe('usePodUsageSampler', () => {
  const entry: PodUsageEntry = {
    namespace: 'web',
    name: 'api',
    cpu: 0.1,
    mem: 1,
    cpuRequest: 0,
    memRequest: 0,
    cpuLimit: null,
    memLimit: null,
  };
  const select = (contexts: string[]) => act(() => ui().set({ contexts }));

  // A failed case must not leave its sampler running into the next one.
  let stops: (() => void)[] = [];
  const start = () => {
    const stop = usePodUsageSampler();
    stops.push(stop);
    return stop;
  };
  beforeEach(() => resetUiStore({ contexts: ['a', 'b'] }));
  afterEach(() => {
    stops.forEach((stop) => stop());
    stops = [];
  });

  it('samples every selected cluster at once and every 15 s into the store', async () => {
    const stop = start();
    expect(asked('pod_usage')).toEqual(['a', 'b']);
    await settle(callsOf('pod_usage')[0], 'resolve', { available: true, pods: [entry] });
    expect(uiStore.getState().usage.a).toMatchObject({ available: true, byKey: { 'web/api': entry } });
    await tick(15_000);
    expect(asked('pod_usage')).toEqual(['a', 'b', 'a', 'b']);
    stop();
    await tick(60_000);
    expect(callsOf('pod_usage')).toHaveLength(4);
  });

  it('a change of the selection restarts the timer; the same selection again does not', async () => {
    start();
    await tick(10_000);
    select(['b', 'c']);
    expect(asked('pod_usage')).toEqual(['a', 'b', 'b', 'c']);
    select(['b', 'c']);
    await tick(14_999);
    expect(callsOf('pod_usage')).toHaveLength(4);
    await tick(1);
    expect(asked('pod_usage').slice(4)).toEqual(['b', 'c']);
    select([]);
    await tick(60_000);
    expect(callsOf('pod_usage')).toHaveLength(6);
  });
});
