import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ApiClient } from './api';
import { FakeBridge } from './fakeBridge';
import type { KindRef, ObjRef } from './types';

let bridge: FakeBridge;
const api = new ApiClient();
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer = (call) => call.resolve(null);
});
afterEach(() => {
  delete window.__QM_IPC__;
});

const pods: KindRef = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const nodes: KindRef = { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false };
const node: ObjRef = { context: 'dev', kind: nodes, name: 'n1' };
const pod: ObjRef = { context: 'dev', kind: pods, namespace: 'web', name: 'p1' };

describe('ApiClient argument shaping', () => {
  const cases: { description: string; call: () => Promise<unknown>; cmd: string; args: Record<string, unknown> }[] = [
    { description: 'listContexts sends no arguments', call: () => api.listContexts(), cmd: 'list_contexts', args: {} },
    {
      description: 'getObject of a node sends no namespace key',
      call: () => api.getObject(node),
      cmd: 'get_object',
      args: { context: 'dev', kind: nodes, name: 'n1' },
    },
    {
      description: 'scale spreads the reference next to replicas',
      call: () => api.scale(pod, 3),
      cmd: 'scale',
      args: { context: 'dev', kind: pods, namespace: 'web', name: 'p1', replicas: 3 },
    },
    {
      description: 'podUsage without a namespace sends only the context',
      call: () => api.podUsage('dev'),
      cmd: 'pod_usage',
      args: { context: 'dev' },
    },
    {
      description: 'discover sends refresh false unless told otherwise',
      call: () => api.discover('dev'),
      cmd: 'discover',
      args: { context: 'dev', refresh: false },
    },
    {
      description: 'deleteObject sends force false unless told otherwise',
      call: () => api.deleteObject(pod),
      cmd: 'delete_object',
      args: { context: 'dev', kind: pods, namespace: 'web', name: 'p1', force: false },
    },
    {
      description: 'applyManifest leaves out a missing default namespace',
      call: () => api.applyManifest('dev', 'kind: Pod'),
      cmd: 'apply_manifest',
      args: { context: 'dev', yaml: 'kind: Pod' },
    },
  ];
  for (const { description, call, cmd, args } of cases) {
    it(description, async () => {
      await call();
      expect(bridge.calls).toHaveLength(1);
      expect(bridge.calls[0].cmd).toBe(cmd);
      expect(bridge.calls[0].args).toEqual(args);
    });
  }

  it('watch with an empty namespace sends null namespace and selectors, and a channel reference', async () => {
    await api.watch('dev', pods, '', () => {});
    const { cmd, args } = bridge.calls[0];
    expect(cmd).toBe('watch_start');
    expect(args).toMatchObject({
      context: 'dev',
      kind: pods,
      namespace: null,
      labelSelector: null,
      fieldSelector: null,
    });
    expect(args.onEvent).toMatch(/^qm-channel:\d+$/);
  });

  it('a stream handler is in place before the command is invoked', async () => {
    const seen: unknown[] = [];
    bridge.answer = (call) => {
      const id = Number(String(call.args.onEvent).split(':')[1]);
      bridge.push(id, { index: 0, message: { type: 'lines', lines: ['first'] } });
      call.resolve(5);
    };
    await expect(api.logs({ context: 'dev', namespace: 'web', pod: 'p1' }, (m) => seen.push(m))).resolves.toBe(5);
    expect(seen).toEqual([{ type: 'lines', lines: ['first'] }]);
  });

  it('passes a failure on unchanged', async () => {
    bridge.answer = (call) => call.reject('Command list_contexts not found');
    await expect(api.listContexts()).rejects.toBe('Command list_contexts not found');
  });
});
