// Merge patches and deletes through the API, checked against the captured server answers, and kubectl's own
// `patch --type merge` and `delete` against the simulator.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { mergePatch } from '../src/mergepatch.js';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

const V136 = join(REALAPI, 'v1.36');
const captured = (folder: string, file: string) => JSON.parse(readFileSync(join(V136, folder, file), 'utf8'));
const MERGE = { 'Content-Type': 'application/merge-patch+json' };

function deployment(name: string, replicas: number) {
  return {
    apiVersion: 'apps/v1',
    kind: 'Deployment',
    metadata: { name, namespace: 'demo', labels: { app: name }, generation: 1 },
    spec: {
      replicas,
      selector: { matchLabels: { app: name } },
      template: { metadata: { labels: { app: name } }, spec: { containers: [{ name: 'app', image: 'nginx' }] } },
    },
  };
}

function pod(name: string, node: string | undefined, finalizers?: string[]) {
  return {
    apiVersion: 'v1',
    kind: 'Pod',
    metadata: { name, namespace: 'demo', ...(finalizers ? { finalizers } : {}) },
    spec: {
      ...(node ? { nodeName: node } : {}),
      terminationGracePeriodSeconds: 30,
      containers: [{ name: 'app', image: 'nginx' }],
    },
  };
}

describe('merge patch and delete', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'namespaces',
      object: { metadata: { name: 'demo' } },
    });
  });
  after(async () => sim.stop());

  const put = (resource: string, object: object) =>
    sim.control('POST', '/clusters/sim-1/objects', { resource, object });
  const patch = (path: string, body: unknown, headers: Record<string, string> = MERGE) =>
    sim.request(path, headers, { method: 'PATCH', body: JSON.stringify(body) });

  test('RFC 7386: members replace, null removes, objects merge, arrays and scalars replace whole', () => {
    const cases: [string, unknown, unknown, unknown][] = [
      ['a member replaced', { a: 'b' }, { a: 'c' }, { a: 'c' }],
      ['a member added', { a: 'b' }, { b: 'c' }, { a: 'b', b: 'c' }],
      ['null removes a member', { a: 'b', b: 'c' }, { a: null }, { b: 'c' }],
      ['an array is replaced, not merged', { a: [{ b: 'c' }] }, { a: [1] }, { a: [1] }],
      ['nested objects merge', { a: { b: 'c', d: 1 } }, { a: { b: 'x' } }, { a: { b: 'x', d: 1 } }],
      ['a scalar target becomes an object', { a: 'b' }, { a: { c: null, d: 1 } }, { a: { d: 1 } }],
      ['a non-object patch replaces the target', { a: 'b' }, ['c'], ['c']],
      ['null inside a new object leaves no member', {}, { a: { b: null } }, { a: {} }],
    ];
    for (const [what, target, body, want] of cases) assert.deepEqual(mergePatch(target, body), want, what);
  });

  test('a merge patch answers the changed object, keeps the rest and raises the generation on a spec change', async () => {
    await put('deployments.apps', deployment('worker', 1));
    const want = captured('writes', 'patch-merge-deployment-replicas.json');
    const res = await patch('/apis/apps/v1/namespaces/demo/deployments/worker?fieldManager=quillmarsh', {
      spec: { replicas: 2 },
    });
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/json');
    const got = JSON.parse(res.body);
    assert.equal(got.kind, want.kind);
    assert.equal(got.apiVersion, want.apiVersion);
    assert.equal(got.spec.replicas, want.spec.replicas);
    assert.equal(got.metadata.generation, want.metadata.generation, 'generation 1 becomes 2, as captured');
    assert.deepEqual(got.metadata.labels, { app: 'worker' });
    assert.equal(got.spec.template.spec.containers[0].image, 'nginx');

    const stored = JSON.parse((await sim.request('/apis/apps/v1/namespaces/demo/deployments/worker')).body);
    assert.equal(stored.spec.replicas, 2);
    assert.equal(stored.metadata.resourceVersion, got.metadata.resourceVersion);

    const labelsOnly = JSON.parse(
      (
        await patch('/apis/apps/v1/namespaces/demo/deployments/worker', {
          metadata: { labels: { app: null, tier: 'x' } },
        })
      ).body,
    );
    assert.deepEqual(labelsOnly.metadata.labels, { tier: 'x' });
    assert.equal(labelsOnly.metadata.generation, 2, 'a metadata change leaves the generation');
    assert.equal(labelsOnly.metadata.name, 'worker');

    const renamed = JSON.parse(
      (await patch('/apis/apps/v1/namespaces/demo/deployments/worker', { metadata: { uid: 'x', name: 'other' } })).body,
    );
    assert.equal(renamed.metadata.name, 'worker', 'the identity is not patched');
    assert.equal(renamed.metadata.uid, stored.metadata.uid);
  });

  test('a resourceVersion in the patch is a precondition', async () => {
    await put('deployments.apps', deployment('pinned', 1));
    const res = await patch('/apis/apps/v1/namespaces/demo/deployments/pinned', {
      metadata: { resourceVersion: '1' },
      spec: { replicas: 3 },
    });
    assert.equal(res.status, 409);
    assert.match(JSON.parse(res.body).message, /the object has been modified/);
  });

  test('refusals are those captured: other content types, an invalid result, a collection', async () => {
    await put('deployments.apps', deployment('web', 1));
    await put('configmaps', { metadata: { name: 'app-config', namespace: 'demo' }, data: { a: '1' } });
    const cases: { file: string; path: string; headers: Record<string, string>; body: string }[] = [
      {
        file: '415-patch-content-type-json',
        path: '/api/v1/namespaces/demo/configmaps/app-config?fieldManager=quillmarsh',
        headers: { 'Content-Type': 'application/json' },
        body: '{"data":{"x":"y"}}',
      },
      {
        file: '415-patch-content-type-text',
        path: '/api/v1/namespaces/demo/configmaps/app-config?fieldManager=quillmarsh',
        headers: { 'Content-Type': 'text/plain' },
        body: 'x',
      },
      {
        file: '422-patch-makes-invalid',
        path: '/apis/apps/v1/namespaces/demo/deployments/web?fieldManager=quillmarsh',
        headers: MERGE,
        body: '{"spec":{"replicas":-3}}',
      },
      {
        file: '405-patch-collection',
        path: '/api/v1/namespaces/demo/configmaps',
        headers: MERGE,
        body: '{"data":{"x":"y"}}',
      },
    ];
    for (const c of cases) {
      const want = captured('errors', `${c.file}.request.json`).response;
      const res = await sim.request(c.path, c.headers, { method: 'PATCH', body: c.body });
      assert.equal(res.status, want.status, c.file);
      assert.equal(res.headers['content-type'], want.headers['Content-Type'], c.file);
      assert.equal(res.body, readFileSync(join(V136, 'errors', `${c.file}.json`), 'utf8'), c.file);
    }
    const web = JSON.parse((await sim.request('/apis/apps/v1/namespaces/demo/deployments/web')).body);
    assert.equal(web.spec.replicas, 1, 'a refused patch changes nothing');
    const missing = await patch('/apis/apps/v1/namespaces/demo/deployments/nope', { spec: { replicas: 1 } });
    assert.equal(missing.status, 404);
    assert.equal(JSON.parse(missing.body).message, 'deployments.apps "nope" not found');
  });

  test('the request log keeps the body of a write', async () => {
    await sim.control('DELETE', '/clusters/sim-1/log');
    await put('configmaps', { metadata: { name: 'logged', namespace: 'demo' } });
    await patch('/api/v1/namespaces/demo/configmaps/logged?fieldManager=quillmarsh', { data: { k: 'v' } });
    await sim.request(
      '/api/v1/namespaces/demo/configmaps/logged',
      { 'Content-Type': 'application/json' },
      { method: 'DELETE', body: '{"gracePeriodSeconds":0}' },
    );
    const { entries } = await sim.control('GET', '/clusters/sim-1/log');
    assert.deepEqual(
      entries.map((e: { method: string; body?: string }) => [e.method, e.body]),
      [
        ['PATCH', '{"data":{"k":"v"}}'],
        ['DELETE', '{"gracePeriodSeconds":0}'],
      ],
    );
  });

  test('delete answers have the captured shape: Status when gone, the marked object while it stays', async () => {
    const cases: { file: string; resource: string; object: object; path: string; body?: string }[] = [
      {
        file: 'delete-configmap',
        resource: 'configmaps',
        object: { metadata: { name: 'quill-created', namespace: 'demo' } },
        path: '/api/v1/namespaces/demo/configmaps/quill-created',
        body: '{}',
      },
      {
        file: 'delete-configmap-no-body',
        resource: 'configmaps',
        object: { metadata: { name: 'quill-applied', namespace: 'demo' } },
        path: '/api/v1/namespaces/demo/configmaps/quill-applied',
      },
      {
        file: 'delete-pod-unbound',
        resource: 'pods',
        object: pod('delete-unbound', undefined),
        path: '/api/v1/namespaces/demo/pods/delete-unbound',
        body: '{}',
      },
      {
        file: 'delete-pod-grace0',
        resource: 'pods',
        object: pod('delete-grace0', 'worker-1'),
        path: '/api/v1/namespaces/demo/pods/delete-grace0',
        body: '{"gracePeriodSeconds":0}',
      },
      {
        file: 'delete-pod-bound-graceful',
        resource: 'pods',
        object: pod('delete-bound', 'worker-1'),
        path: '/api/v1/namespaces/demo/pods/delete-bound',
        body: '{}',
      },
      {
        file: 'delete-pod-with-finalizer',
        resource: 'pods',
        object: pod('delete-finalizer', 'worker-1', ['example.com/cleanup-hook']),
        path: '/api/v1/namespaces/demo/pods/delete-finalizer',
        body: '{}',
      },
      {
        file: 'delete-pod-again-while-terminating',
        resource: 'pods',
        object: undefined as unknown as object,
        path: '/api/v1/namespaces/demo/pods/delete-finalizer',
        body: '{}',
      },
      {
        file: 'delete-pod-grace0-with-finalizer',
        resource: 'pods',
        object: pod('delete-grace0-finalizer', 'worker-1', ['example.com/cleanup-hook']),
        path: '/api/v1/namespaces/demo/pods/delete-grace0-finalizer',
        body: '{"gracePeriodSeconds":0}',
      },
    ];
    for (const c of cases) {
      if (c.object) await put(c.resource, c.object);
      const want = captured('writes', `${c.file}.json`);
      const res = await sim.request(c.path, { 'Content-Type': 'application/json' }, { method: 'DELETE', body: c.body });
      assert.equal(res.status, 200, c.file);
      const got = JSON.parse(res.body);
      assert.equal(got.kind, want.kind, c.file);
      if (want.kind === 'Status') {
        assert.equal(got.status, want.status, c.file);
        assert.deepEqual(Object.keys(got.details), Object.keys(want.details), c.file);
        assert.equal(got.details.name, want.details.name, c.file);
        continue;
      }
      for (const member of ['deletionGracePeriodSeconds', 'finalizers'] as const) {
        assert.deepEqual(got.metadata[member], want.metadata[member], `${c.file}: ${member}`);
      }
      const graceLeft = Date.parse(got.metadata.deletionTimestamp) - Date.now();
      const wantLeft = Date.parse(want.metadata.deletionTimestamp) - Date.parse(want.metadata.creationTimestamp) - 1000;
      assert.ok(
        Math.abs(graceLeft - wantLeft) < 5000,
        `${c.file}: deletion time ${graceLeft} ms ahead, captured ${wantLeft}`,
      );
    }
    const missing = await sim.request(
      '/api/v1/namespaces/demo/configmaps/quill-created',
      { 'Content-Type': 'application/json' },
      { method: 'DELETE', body: '{}' },
    );
    assert.equal(missing.status, 404);
    assert.equal(JSON.parse(missing.body).message, 'configmaps "quill-created" not found');
  });

  test('kubectl patch --type merge and kubectl delete', async () => {
    await put('deployments.apps', deployment('kube', 1));
    const scaled = await sim.kubectl([
      '-n',
      'demo',
      'patch',
      'deployment',
      'kube',
      '--type',
      'merge',
      '-p',
      '{"spec":{"replicas":4}}',
    ]);
    assert.equal(scaled.code, 0, scaled.stderr);
    assert.match(scaled.stdout, /deployment\.apps\/kube patched/);
    const read = await sim.kubectl([
      '-n',
      'demo',
      'get',
      'deployment',
      'kube',
      '-o',
      'jsonpath={.spec.replicas} {.metadata.generation}',
    ]);
    assert.equal(read.stdout, '4 2');
    const same = await sim.kubectl([
      '-n',
      'demo',
      'patch',
      'deployment',
      'kube',
      '--type',
      'merge',
      '-p',
      '{"spec":{"replicas":4}}',
    ]);
    assert.match(same.stdout, /patched \(no change\)/, 'kubectl compares the answer with what it had');

    const refused = await sim.kubectl([
      '-n',
      'demo',
      'patch',
      'deployment',
      'kube',
      '--type',
      'merge',
      '-p',
      '{"spec":{"replicas":-1}}',
    ]);
    assert.notEqual(refused.code, 0);
    assert.match(refused.stderr, /spec\.replicas: Invalid value: -1: must be greater than or equal to 0/);

    await put('pods', pod('held', 'worker-1', ['example.com/cleanup-hook']));
    const deleted = await sim.kubectl(['-n', 'demo', 'delete', 'pod', 'held', '--wait=false']);
    assert.equal(deleted.code, 0, deleted.stderr);
    assert.match(deleted.stdout, /pod "held" deleted/);
    const held = await sim.kubectl([
      '-n',
      'demo',
      'get',
      'pod',
      'held',
      '-o',
      'jsonpath={.metadata.deletionTimestamp}',
    ]);
    assert.notEqual(held.stdout, '', 'a finalizer keeps the pod, marked');

    await put('configmaps', { metadata: { name: 'gone', namespace: 'demo' } });
    const gone = await sim.kubectl(['-n', 'demo', 'delete', 'configmap', 'gone']);
    assert.equal(gone.code, 0, gone.stderr);
    const again = await sim.kubectl(['-n', 'demo', 'delete', 'configmap', 'gone']);
    assert.notEqual(again.code, 0);
    assert.match(again.stderr, /configmaps "gone" not found/);
  });
});
