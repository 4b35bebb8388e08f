// Error answers byte for byte as captured, the non-JSON variant, and faults armed through the control API.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

describe('errors and faults', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    for (const name of ['demo', 'team-a'])
      await sim.control('POST', '/clusters/sim-1/objects', { resource: 'namespaces', object: { metadata: { name } } });
  });
  after(async () => sim.stop());

  test('error bodies and content types are those captured', async () => {
    const restricted = () => `Bearer ${sim.token('sim-1-restricted')}`;
    const body = (o: object) => JSON.stringify(o);
    const cm = {
      apiVersion: 'v1',
      kind: 'ConfigMap',
      metadata: { name: 'app-config', namespace: 'demo' },
      data: { a: '1' },
    };
    await sim.request(
      '/api/v1/namespaces/demo/configmaps',
      { 'Content-Type': 'application/json' },
      { method: 'POST', body: body(cm) },
    );
    const cases: { file: string; path: string; headers?: Record<string, string>; method?: string; body?: string }[] = [
      { file: '401-invalid-token', path: '/api/v1/namespaces', headers: { Authorization: 'Bearer not-a-token' } },
      { file: '403-anonymous-list-pods', path: '/api/v1/pods', headers: { Authorization: '' } },
      { file: '403-list-namespaces', path: '/api/v1/namespaces', headers: { Authorization: restricted() } },
      {
        file: '403-list-pods-all-namespaces',
        path: '/api/v1/pods?limit=500',
        headers: { Authorization: restricted() },
      },
      {
        file: '403-get-pod-team-a',
        path: '/api/v1/namespaces/team-a/pods/team-a-worker',
        headers: { Authorization: restricted() },
      },
      {
        file: '403-watch-pods-all-namespaces',
        path: '/api/v1/pods?watch=true&timeoutSeconds=5',
        headers: { Authorization: restricted() },
      },
      { file: '404-get-missing-pod', path: '/api/v1/namespaces/demo/pods/does-not-exist' },
      {
        file: '404-get-missing-pod-table-accept',
        path: '/api/v1/namespaces/demo/pods/does-not-exist',
        headers: { Accept: 'application/json;as=Table;v=v1;g=meta.k8s.io, application/json' },
      },
      { file: '404-missing-namespace-object', path: '/api/v1/namespaces/nope' },
      { file: '404-unknown-group', path: '/apis/nonexistent.example.org/v1/things' },
      { file: '404-unknown-resource', path: '/apis/example.com/v1/namespaces/demo/doodads' },
      {
        file: '405-patch-collection',
        path: '/api/v1/namespaces/demo/configmaps',
        method: 'PATCH',
        headers: { 'Content-Type': 'application/merge-patch+json' },
        body: '{}',
      },
      {
        file: '409-create-already-exists',
        path: '/api/v1/namespaces/demo/configmaps?fieldManager=quillmarsh',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: body(cm),
      },
      {
        file: '409-put-stale-resourceversion',
        path: '/api/v1/namespaces/demo/configmaps/app-config?fieldManager=quillmarsh',
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: body({ ...cm, metadata: { ...cm.metadata, resourceVersion: '1' } }),
      },
      {
        file: '415-post-content-type-text',
        path: '/api/v1/namespaces/demo/configmaps',
        method: 'POST',
        headers: { 'Content-Type': 'text/plain' },
        body: 'x',
      },
      {
        file: '400-malformed-json-body',
        path: '/api/v1/namespaces/demo/configmaps',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{"apiVersion":"v1","kind":"ConfigMap",',
      },
      {
        file: '422-invalid-configmap-name',
        path: '/api/v1/namespaces/demo/configmaps?fieldManager=quillmarsh',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: body({ ...cm, metadata: { name: 'Bad_Name', namespace: 'demo' }, data: { 'bad key!': 'x' } }),
      },
    ];
    for (const c of cases) {
      const want = JSON.parse(readFileSync(join(REALAPI, 'v1.36/errors', `${c.file}.request.json`), 'utf8')).response;
      const res = await sim.request(c.path, c.headers ?? {}, { method: c.method, body: c.body });
      assert.equal(res.status, want.status, c.file);
      assert.equal(res.headers['content-type'], want.headers['Content-Type'], c.file);
      assert.equal(res.headers['x-content-type-options'], 'nosniff', c.file);
      assert.equal(res.body, readFileSync(join(REALAPI, 'v1.36/errors', `${c.file}.json`), 'utf8'), c.file);
    }
  });

  test('every answer carries the server headers', async () => {
    const res = await sim.request('/api/v1/namespaces', {});
    for (const h of [
      'audit-id',
      'cache-control',
      'x-kubernetes-pf-flowschema-uid',
      'x-kubernetes-pf-prioritylevel-uid',
      'date',
    ])
      assert.ok(res.headers[h], h);
    assert.equal(res.headers['cache-control'], 'no-cache, private');
  });

  test('the non-JSON error variant', async () => {
    await sim.control('PATCH', '/clusters/sim-1/switches', { errorBodyNotJson: true });
    const res = await sim.request('/api/v1/namespaces/demo/pods/missing', {});
    await sim.control('PATCH', '/clusters/sim-1/switches', { errorBodyNotJson: false });
    assert.equal(res.status, 404);
    assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal(res.body, 'pods "missing" not found\n');
  });

  test('faults fire on the Nth matching request only', async () => {
    const cases = [
      {
        description: '503 on the second list',
        spec: { path: '/api/v1/namespaces', verb: 'list', nth: 2, status: 503 },
        statuses: [200, 503, 200],
      },
      {
        description: 'a prefix and a verb, twice',
        spec: { path: '/api/v1/*', verb: 'list', times: 2, status: 500, message: 'boom' },
        statuses: [500, 500, 200],
      },
      {
        description: 'another verb does not match',
        spec: { path: '/api/v1/namespaces', verb: 'watch', status: 500 },
        statuses: [200, 200, 200],
      },
    ];
    for (const c of cases) {
      await sim.control('DELETE', '/clusters/sim-1/faults');
      await sim.control('POST', '/clusters/sim-1/faults', c.spec);
      const got: number[] = [];
      for (let i = 0; i < 3; i++) got.push((await sim.request('/api/v1/namespaces', {})).status);
      assert.deepEqual(got, c.statuses, c.description);
    }
    await sim.control('DELETE', '/clusters/sim-1/faults');
    await sim.control('POST', '/clusters/sim-1/faults', { path: '/api/v1/namespaces', status: 503 });
    const unavailable = JSON.parse((await sim.request('/api/v1/namespaces', {})).body);
    assert.deepEqual([unavailable.reason, unavailable.code], ['ServiceUnavailable', 503]);
  });

  test('body faults: cut, invalid UTF-8, split into single bytes, a non-JSON watch line', async () => {
    const arm = async (spec: object) => {
      await sim.control('DELETE', '/clusters/sim-1/faults');
      await sim.control('POST', '/clusters/sim-1/faults', { path: '/api/v1/namespaces', ...spec });
    };
    await arm({ dropMidBody: true });
    await assert.rejects(sim.request('/api/v1/namespaces', {}));
    await arm({ invalidUtf8: true });
    const bad = await sim.request('/api/v1/namespaces', {});
    assert.ok(bad.body.includes('\ufffd'));
    await arm({ splitBytes: true });
    const split = await sim.request('/api/v1/namespaces', {});
    assert.equal(JSON.parse(split.body).kind, 'NamespaceList');
    assert.equal(split.headers['transfer-encoding'], 'chunked');
    await arm({ nonJsonLine: true, verb: 'watch' });
    const s = sim.stream('/api/v1/namespaces?watch=true&timeoutSeconds=1', {}, (lines) => lines.length >= 2);
    const lines = await s.done;
    assert.throws(() => JSON.parse(lines[0]));
    assert.equal(JSON.parse(lines[1]).type, 'ADDED');
    await arm({ delayMs: 300 });
    const started = Date.now();
    await sim.request('/api/v1/namespaces', {});
    assert.ok(Date.now() - started >= 300);
    await sim.control('DELETE', '/clusters/sim-1/faults');
  });

  test('a stall with stallMs ends in a cut connection once that time has passed', { timeout: 20_000 }, async () => {
    const stallMs = 300;
    const cases = [
      {
        description: 'a list',
        verb: 'list',
        read: () =>
          sim.request('/api/v1/namespaces', {}).then(
            () => true,
            () => false,
          ),
      },
      { description: 'a watch', verb: 'watch', read: () => sim.stream('/api/v1/namespaces?watch=true', {}).complete },
    ];
    for (const c of cases) {
      await sim.control('DELETE', '/clusters/sim-1/faults');
      await sim.control('POST', '/clusters/sim-1/faults', {
        path: '/api/v1/namespaces',
        verb: c.verb,
        stall: true,
        stallMs,
      });
      const started = Date.now();
      const complete = await c.read();
      const elapsed = Date.now() - started;
      assert.equal(complete, false, `${c.description}: the body is cut, not ended`);
      assert.ok(elapsed >= stallMs - 20 && elapsed < 5000, `${c.description}: cut after ${elapsed} ms`);
    }
    await sim.control('DELETE', '/clusters/sim-1/faults');
  });

  test('the request log keeps the raw query in order and hides credentials', async () => {
    await sim.control('DELETE', '/clusters/sim-1/log');
    await sim.request(
      '/api/v1/pods?watch=true&timeoutSeconds=1&labelSelector=app%3Dweb&allowWatchBookmarks=true&resourceVersion=&includeObject=Metadata',
      {},
    );
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const e = log.entries[0];
    assert.equal(
      e.query,
      'watch=true&timeoutSeconds=1&labelSelector=app%3Dweb&allowWatchBookmarks=true&resourceVersion=&includeObject=Metadata',
    );
    assert.deepEqual(
      e.queryPairs.map((p: string[]) => p[0]),
      ['watch', 'timeoutSeconds', 'labelSelector', 'allowWatchBookmarks', 'resourceVersion', 'includeObject'],
    );
    assert.equal(e.verb, 'watch');
    assert.equal(e.user, 'admin');
    assert.equal(e.headers.authorization, 'Bearer <redacted>');
  });
});
