// Watches: plain and Table events, start points, expiry, bookmarks, time-outs, selectors, graceful deletion, kubectl.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

const TABLE = 'application/json;as=Table;v=v1;g=meta.k8s.io, application/json';
const events = (lines: string[]) => lines.filter((l) => l !== '').map((l) => JSON.parse(l));
const until = (pred: (e: any[]) => boolean) => (lines: string[]) => pred(events(lines));

function pod(name: string, labels: Record<string, string> = {}, extra: Record<string, unknown> = {}) {
  return {
    resource: 'pods',
    object: {
      metadata: { name, namespace: 'demo', labels, ...extra },
      spec: { nodeName: 'node-1', containers: [{ name: 'c', image: 'img:1' }] },
      status: { phase: 'Running' },
    },
  };
}

describe('watch', () => {
  let sim: Sim;
  const put = (body: object) => sim.control('POST', '/clusters/sim-1/objects', body);
  const listRv = async (path: string) =>
    JSON.parse((await sim.request(path, {})).body).metadata.resourceVersion as string;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await put({ resource: 'namespaces', object: { metadata: { name: 'demo' } } });
    await put(pod('first', { app: 'web' }));
  });
  after(async () => sim.stop());

  test('JSON watch from a list resource version sees each change in order, graceful deletion included', async () => {
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    const s = sim.stream(
      `/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}`,
      {},
      until((e) => e.some((x) => x.type === 'DELETED')),
    );
    const opened = await s.opened;
    assert.equal(opened.status, 200);
    assert.equal(opened.headers['content-type'], 'application/json');
    assert.equal(opened.headers['transfer-encoding'], 'chunked');
    await put(pod('w1', { app: 'web' }));
    await put(pod('w1', { app: 'web', step: 'two' }));
    await sim.control('DELETE', '/clusters/sim-1/objects?resource=pods&namespace=demo&name=w1');
    await sim.control('DELETE', '/clusters/sim-1/objects?resource=pods&namespace=demo&name=w1&gracePeriodSeconds=0');
    const got = events(await s.done);
    assert.deepEqual(
      got.map((e) => e.type),
      ['ADDED', 'MODIFIED', 'MODIFIED', 'MODIFIED', 'DELETED'],
    );
    assert.equal(got[0].object.kind, 'Pod');
    assert.equal(got[2].object.metadata.deletionGracePeriodSeconds, 30, 'a bound pod is marked first');
    const rvs = got.map((e) => Number(e.object.metadata.resourceVersion));
    assert.deepEqual(
      [...rvs].sort((a, b) => a - b),
      rvs,
    );
  });

  test('Table watch: column definitions in the first event only, one row per event', async () => {
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    const s = sim.stream(
      `/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}&includeObject=Metadata`,
      { Accept: TABLE },
      until((e) => e.length === 2),
    );
    await s.opened;
    await put(pod('t1'));
    await put(pod('t1', { more: 'x' }));
    const [a, b] = events(await s.done);
    assert.equal(a.object.kind, 'Table');
    assert.ok(Array.isArray(a.object.columnDefinitions) && a.object.columnDefinitions.length === 9);
    assert.ok('columnDefinitions' in b.object && b.object.columnDefinitions === null);
    assert.equal(a.object.rows.length, 1);
    assert.equal(a.object.rows[0].cells[0], 't1');
    assert.equal(a.object.metadata.resourceVersion, a.object.rows[0].object.metadata.resourceVersion);
    assert.equal(a.object.rows[0].object.kind, 'PartialObjectMetadata');
  });

  test('resourceVersion unset and "0" start with synthetic ADDED events and the initial-events-end bookmark', async () => {
    for (const q of ['', '&resourceVersion=0']) {
      const s = sim.stream(
        `/api/v1/namespaces/demo/pods?watch=true&allowWatchBookmarks=true${q}`,
        {},
        until((e) => e.some((x) => x.type === 'BOOKMARK')),
      );
      const got = events(await s.done);
      const names = got.filter((e) => e.type === 'ADDED').map((e) => e.object.metadata.name);
      assert.ok(names.includes('first') && names.includes('t1'), q);
      const last = got[got.length - 1];
      assert.equal(last.type, 'BOOKMARK');
      assert.deepEqual(last.object.metadata.annotations, { 'k8s.io/initial-events-end': 'true' });
      assert.deepEqual(last.object.spec, { containers: null });
    }
  });

  test('a too old resource version: ERROR event with 410, or HTTP 410 at open when switched', async () => {
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    await put(pod('old-1'));
    await sim.control('POST', '/clusters/sim-1/compact');
    const s = sim.stream(`/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}`, {});
    const got = events(await s.done);
    assert.equal(got.length, 1);
    assert.equal(got[0].type, 'ERROR');
    assert.equal(got[0].object.code, 410);
    assert.equal(got[0].object.reason, 'Expired');
    assert.match(got[0].object.message, new RegExp(`^too old resource version: ${rv} \\(\\d+\\)$`));
    const want = JSON.parse(
      readFileSync(join(REALAPI, 'v1.36/gone/watch-pods-rv1-json.ndjson'), 'utf8').split('\n')[0],
    );
    assert.deepEqual(Object.keys(got[0].object), Object.keys(want.object));
    await sim.control('PATCH', '/clusters/sim-1/switches', { watchGoneAtOpen: true });
    const res = await sim.request(`/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}`, {});
    assert.equal(res.status, 410);
    await sim.control('PATCH', '/clusters/sim-1/switches', { watchGoneAtOpen: false });
  });

  test('timeoutSeconds ends the stream; bookmarks carry the newest resource version', async () => {
    await sim.control('PATCH', '/clusters/sim-1/switches', { bookmarkIntervalMs: 200 });
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    const started = Date.now();
    const s = sim.stream(
      `/api/v1/namespaces/demo/pods?watch=true&timeoutSeconds=1&allowWatchBookmarks=true&resourceVersion=${rv}`,
      { Accept: TABLE },
    );
    await s.opened;
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'configmaps',
      object: { metadata: { name: 'elsewhere', namespace: 'demo' } },
    });
    const got = events(await s.done);
    const elapsed = Date.now() - started;
    assert.ok(elapsed >= 900 && elapsed < 5000, `ended after ${elapsed} ms`);
    const marks = got.filter((e) => e.type === 'BOOKMARK');
    assert.ok(marks.length >= 1);
    assert.ok(Number(marks[marks.length - 1].object.metadata.resourceVersion) > Number(rv));
    assert.equal(marks[0].object.rows[0].object.kind, 'PartialObjectMetadata');
    assert.deepEqual(Object.keys(marks[0].object.rows[0].object.metadata), ['resourceVersion']);
    await sim.control('PATCH', '/clusters/sim-1/switches', { bookmarkIntervalMs: 60000 });
  });

  test('an object that stops matching the selector comes as DELETED, one that starts matching as ADDED', async () => {
    await put(pod('sel', { app: 'web' }));
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    const s = sim.stream(
      `/api/v1/namespaces/demo/pods?watch=true&labelSelector=app%3Dweb&resourceVersion=${rv}`,
      {},
      until((e) => e.length === 2),
    );
    await s.opened;
    await put(pod('sel', { app: 'api' }));
    await put(pod('sel', { app: 'web' }));
    const got = events(await s.done);
    assert.deepEqual(
      got.map((e) => e.type),
      ['DELETED', 'ADDED'],
    );
    assert.equal(got[0].object.metadata.labels.app, 'web', 'DELETED shows the last state that matched');
  });

  test('the control API ends open watches as at their time-out, expired, or cut', async () => {
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    const cases = [
      { description: 'ended as at the time-out', how: 'end', complete: true, lastType: undefined },
      { description: 'expired: an ERROR event 410 first', how: 'expire', complete: true, lastType: 'ERROR' },
      { description: 'cut', how: 'cut', complete: false, lastType: undefined },
    ];
    for (const c of cases) {
      const s = sim.stream(`/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}`, {});
      await s.opened;
      assert.equal((await sim.control('POST', '/clusters/sim-1/watches/end', { how: c.how })).ended, 1, c.description);
      const got = events(await s.done);
      assert.equal(await s.complete, c.complete, c.description);
      const last = got[got.length - 1];
      assert.equal(last?.type, c.lastType, c.description);
      if (c.lastType === 'ERROR')
        assert.deepEqual([last.object.code, last.object.reason], [410, 'Expired'], c.description);
    }
    assert.equal((await sim.control('POST', '/clusters/sim-1/watches/end', {})).ended, 0, 'none left open');
  });

  test('a stalled watch is reached only by a cut', async () => {
    const rv = await listRv('/api/v1/namespaces/demo/pods');
    await sim.control('POST', '/clusters/sim-1/faults', {
      path: '/api/v1/namespaces/demo/pods',
      verb: 'watch',
      stall: true,
    });
    const s = sim.stream(`/api/v1/namespaces/demo/pods?watch=true&resourceVersion=${rv}`, {});
    await s.opened;
    await put(pod('stalled-by-half'));
    for (const how of ['end', 'expire']) {
      assert.equal((await sim.control('POST', '/clusters/sim-1/watches/end', { how })).ended, 0, how);
    }
    assert.equal((await sim.control('POST', '/clusters/sim-1/watches/end', { how: 'cut' })).ended, 1);
    assert.deepEqual(await s.done, [], 'half a line, then nothing');
    assert.equal(await s.complete, false);
    await sim.control('DELETE', '/clusters/sim-1/faults');
  });

  test('kubectl get pods -A -w --output-watch-events follows churn', async () => {
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 40, resources: ['pods'], seed: 7 });
    // Read until the changes have come, however long kubectl takes to start on a busy machine.
    const count = (stdout: string, type: string) =>
      stdout.split('\n').filter((l) => new RegExp(`^${type}\\s`).test(l)).length;
    const r = await sim.kubectlUntil(
      ['get', 'pods', '-A', '-w', '--output-watch-events'],
      (stdout) => count(stdout, 'ADDED') >= 3 && count(stdout, 'MODIFIED') >= 5,
    );
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 0 });
    const lines = r.stdout.trim().split('\n');
    assert.match(lines[0], /^EVENT\s+NAMESPACE\s+NAME\s+READY\s+STATUS/);
    assert.ok(r.reached, `not 3 ADDED and 5 MODIFIED lines: ${r.stdout}\n${r.stderr}`);
    assert.ok(count(r.stdout, 'ADDED') >= 3 && count(r.stdout, 'MODIFIED') >= 5, r.stdout);
  });

  test('a logged churn tells each write: its uid, its type as a watch sees it, the time it was made, and for an update whether its row changed', async () => {
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 100, resources: ['pods'], seed: 3 });
    await new Promise((r) => setTimeout(r, 100));
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 0 });
    assert.deepEqual((await sim.control('GET', '/clusters/sim-1/churn/writes')).writes, [], 'nothing without log');
    const rv = await listRv('/api/v1/pods');
    const s = sim.stream(
      `/api/v1/pods?watch=true&resourceVersion=${rv}`,
      {},
      until((e) => e.some((x) => x.object.metadata.name === 'churn-end')),
    );
    await s.opened;
    const started = Date.now();
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 200, resources: ['pods'], seed: 11, log: true });
    await new Promise((r) => setTimeout(r, 500));
    await sim.control('POST', '/clusters/sim-1/churn', { rate: 0 });
    const stopped = Date.now();
    const { writes } = await sim.control('GET', '/clusters/sim-1/churn/writes');
    await put(pod('churn-end'));
    const seen = events(await s.done);
    assert.ok(writes.length >= 20, `only ${writes.length} writes in 500 ms at 200/s`);
    const times = writes.map((w: { at: number }) => w.at);
    assert.deepEqual(
      [...times].sort((a, b) => a - b),
      times,
      'in the order they were made',
    );
    assert.ok(times[0] >= started && times[times.length - 1] <= stopped, 'made while the churn ran');
    for (const w of writes) {
      assert.ok(
        seen.some((e) => e.type === w.type && e.object.metadata.uid === w.uid),
        `no ${w.type} event for ${w.uid}`,
      );
      assert.equal(
        typeof w.rowChanged === 'boolean',
        w.type === 'MODIFIED',
        'an update tells whether its Table row changed',
      );
    }
  });

  test('the restricted user may watch its namespace until the switch forbids it', async () => {
    const ok = await sim.kubectl(['--context', 'sim-1-restricted', 'get', 'pods', '-w', '--request-timeout=2s'], 4000);
    assert.doesNotMatch(ok.stderr, /Forbidden/);
    await sim.control('PATCH', '/clusters/sim-1/switches', { restrictedWatch: false });
    const denied = await sim.kubectl(['--context', 'sim-1-restricted', 'get', 'pods', '-w'], 10000);
    assert.match(
      denied.stderr,
      /pods is forbidden: User "system:serviceaccount:team-a:pod-lister" cannot watch resource "pods" in API group "" in the namespace "team-a"/,
    );
    await sim.control('PATCH', '/clusters/sim-1/switches', { restrictedWatch: true });
  });
});
