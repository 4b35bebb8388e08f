// Lists: pagination from one snapshot, continue tokens, selectors, representations and their errors.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

const fixture = (file: string) => readFileSync(join(REALAPI, file), 'utf8');
const TABLE = 'application/json;as=Table;v=v1;g=meta.k8s.io, application/json';

function pod(namespace: string, name: string, labels: Record<string, string>, nodeName: string, phase: string) {
  return {
    resource: 'pods',
    object: {
      metadata: { name, namespace, labels },
      spec: { nodeName, containers: [{ name: 'main', image: 'registry.example/app:1' }] },
      status: { phase },
    },
  };
}

describe('lists', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    for (const ns of ['demo', 'team-a'])
      await sim.control('POST', '/clusters/sim-1/objects', {
        resource: 'namespaces',
        object: { metadata: { name: ns } },
      });
    for (let i = 0; i < 25; i++) {
      const labels: Record<string, string> = { app: ['web', 'api', 'db'][i % 3], tier: i % 2 === 0 ? 'front' : 'back' };
      if (i % 5 === 0) labels.canary = 'yes';
      await sim.control(
        'POST',
        '/clusters/sim-1/objects',
        pod(
          i < 20 ? 'demo' : 'team-a',
          `p-${String(i).padStart(2, '0')}`,
          labels,
          `node-${i % 4}`,
          i % 6 === 0 ? 'Pending' : 'Running',
        ),
      );
    }
  });
  after(async () => sim.stop());

  test('pages come from one snapshot, tokens need escaping, the last page has no continue', async () => {
    const names: string[] = [];
    let token: string | undefined;
    let rv: string | undefined;
    let page = 0;
    do {
      const q = token === undefined ? 'limit=2' : `limit=2&continue=${encodeURIComponent(token)}`;
      const res = await sim.request(`/api/v1/pods?${q}&includeObject=Metadata`, { Accept: TABLE });
      assert.equal(res.status, 200, res.body);
      const t = JSON.parse(res.body);
      assert.equal(t.kind, 'Table');
      assert.ok(t.columnDefinitions.length > 0, 'every page repeats the column definitions');
      rv ??= t.metadata.resourceVersion;
      assert.equal(t.metadata.resourceVersion, rv, 'every page has the first page resource version');
      names.push(...t.rows.map((r: { cells: string[] }) => r.cells[0]));
      token = t.metadata.continue;
      if (page === 0) {
        assert.match(token!, /\+/);
        assert.match(token!, /\//);
        assert.match(token!, /=/);
        assert.equal(t.metadata.remainingItemCount, 23);
        // Changes after the first page do not show up in later pages.
        await sim.control(
          'POST',
          '/clusters/sim-1/objects',
          pod('demo', 'p-00a-new', { app: 'web' }, 'node-1', 'Running'),
        );
        await sim.control(
          'DELETE',
          '/clusters/sim-1/objects?resource=pods&namespace=demo&name=p-03&gracePeriodSeconds=0',
        );
      }
      if (token === undefined) assert.equal(t.metadata.remainingItemCount, undefined);
      page++;
    } while (token !== undefined);
    assert.equal(page, 13);
    assert.equal(names.length, 25);
    assert.ok(names.includes('p-03') && !names.includes('p-00a-new'));
    const unescaped = await sim.request('/api/v1/pods?limit=2', {});
    const raw = JSON.parse(unescaped.body).metadata.continue as string;
    const broken = await sim.request(`/api/v1/pods?limit=2&continue=${raw}`, {});
    assert.equal(broken.status, 400, 'a token sent without escaping its "+" is refused');
  });

  test('kubectl --chunk-size=2 pages through every pod', async () => {
    await sim.control('DELETE', '/clusters/sim-1/log');
    const r = await sim.kubectl(['get', 'pods', '-A', '--chunk-size=2', '-o', 'name']);
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout.trim().split('\n').length, 25);
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const lists = log.entries.filter(
      (e: { path: string; verb: string }) => e.path === '/api/v1/pods' && e.verb === 'list',
    );
    assert.equal(lists.length, 13);
    assert.deepEqual(
      lists[1].queryPairs.map((p: string[]) => p[0]),
      ['continue', 'limit'],
    );
  });

  test('an expired continue token is 410 with a token to go on with', async () => {
    const first = JSON.parse((await sim.request('/api/v1/pods?limit=2', {})).body);
    await sim.control('POST', '/clusters/sim-1/compact');
    const res = await sim.request(`/api/v1/pods?limit=2&continue=${encodeURIComponent(first.metadata.continue)}`, {});
    assert.equal(res.status, 410);
    const status = JSON.parse(res.body);
    const want = JSON.parse(fixture('v1.36/gone/list-pods-expired-continue.json'));
    assert.deepEqual({ ...status, metadata: {} }, { ...want, metadata: {} });
    const resumed = await sim.request(
      `/api/v1/pods?limit=2&continue=${encodeURIComponent(status.metadata.continue)}`,
      {},
    );
    assert.equal(resumed.status, 200);
    assert.deepEqual(
      JSON.parse(resumed.body).items.map((p: { metadata: { name: string } }) => p.metadata.name),
      ['p-01', 'p-02'],
    );
    const tooOld = await sim.request('/api/v1/pods?limit=2&resourceVersion=1', {});
    assert.equal(tooOld.status, 410);
    assert.equal(tooOld.body, fixture('v1.36/gone/list-pods-rv1-paged.json'));
  });

  test('label and field selectors', async () => {
    const cases = [
      { description: 'equality', selector: 'labelSelector=app%3Dweb', count: 9 },
      { description: 'double equals', selector: 'labelSelector=app%3D%3Dweb', count: 9 },
      {
        description: 'inequality also matches objects without the label',
        selector: 'labelSelector=canary!%3Dyes',
        count: 20,
      },
      { description: 'in', selector: 'labelSelector=app%20in%20(web%2Cdb)', count: 17 },
      { description: 'notin', selector: 'labelSelector=app%20notin%20(web%2Cdb)', count: 8 },
      { description: 'exists', selector: 'labelSelector=canary', count: 5 },
      { description: 'does not exist', selector: 'labelSelector=!canary', count: 20 },
      { description: 'two requirements', selector: 'labelSelector=app%3Dweb%2Ctier%3Dfront', count: 5 },
      { description: 'metadata.name', selector: 'fieldSelector=metadata.name%3Dp-07', count: 1 },
      { description: 'metadata.namespace', selector: 'fieldSelector=metadata.namespace%3Dteam-a', count: 5 },
      { description: 'spec.nodeName', selector: 'fieldSelector=spec.nodeName%3Dnode-1', count: 7 },
      { description: 'status.phase not', selector: 'fieldSelector=status.phase!%3DRunning', count: 5 },
      { description: 'both kinds', selector: 'fieldSelector=spec.nodeName%3Dnode-0&labelSelector=canary', count: 2 },
    ];
    for (const c of cases) {
      const res = await sim.request(`/api/v1/pods?${c.selector}`, {});
      assert.equal(res.status, 200, c.description);
      assert.equal(JSON.parse(res.body).items.length, c.count, c.description);
    }
  });

  test('bad selectors and tokens are 400 with the captured bodies', async () => {
    const cases = [
      { path: '/api/v1/namespaces/demo/pods?labelSelector=app%20in%20(', file: '400-bad-label-selector.json' },
      { path: '/api/v1/pods?fieldSelector=spec.foo%3Dbar', file: '400-bad-field-selector.json' },
    ];
    for (const c of cases) {
      const res = await sim.request(c.path, {});
      assert.equal(res.status, 400, c.path);
      assert.equal(res.headers['content-type'], 'application/json');
      assert.equal(res.body, fixture(`v1.36/errors/${c.file}`), c.path);
    }
    const garbage = await sim.request('/api/v1/pods?limit=2&continue=not-a-token', {});
    assert.equal(garbage.status, 400);
    assert.match(JSON.parse(garbage.body).message, /^invalid continue token: /);
  });

  test('representations: JSON list items, Table with each includeObject, PartialObjectMetadataList', async () => {
    const json = JSON.parse((await sim.request('/api/v1/namespaces/team-a/pods', { Accept: 'application/json' })).body);
    assert.equal(json.kind, 'PodList');
    assert.equal(json.apiVersion, 'v1');
    assert.equal(json.items[0].kind, undefined, 'list items carry no kind');
    const cases = [
      { includeObject: '', object: 'PartialObjectMetadata' },
      { includeObject: '&includeObject=Metadata', object: 'PartialObjectMetadata' },
      { includeObject: '&includeObject=Object', object: 'Pod' },
      { includeObject: '&includeObject=None', object: null },
    ];
    for (const c of cases) {
      const t = JSON.parse(
        (await sim.request(`/api/v1/namespaces/team-a/pods?limit=500${c.includeObject}`, { Accept: TABLE })).body,
      );
      assert.equal(t.rows.length, 5);
      assert.equal(t.rows[0].object?.kind ?? null, c.object, c.includeObject);
    }
    const beta = JSON.parse(
      (await sim.request('/api/v1/pods', { Accept: 'application/json;as=Table;v=v1beta1;g=meta.k8s.io' })).body,
    );
    assert.equal(beta.apiVersion, 'meta.k8s.io/v1beta1');
    const pom = await sim.request('/api/v1/namespaces', {
      Accept: 'application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1',
    });
    const list = JSON.parse(pom.body);
    assert.equal(list.kind, 'PartialObjectMetadataList');
    assert.deepEqual(Object.keys(list.items[0]), ['kind', 'apiVersion', 'metadata']);
    const one = JSON.parse(
      (
        await sim.request('/api/v1/namespaces/demo', {
          Accept: 'application/json;as=PartialObjectMetadata;g=meta.k8s.io;v=v1',
        })
      ).body,
    );
    assert.equal(one.kind, 'PartialObjectMetadata');
  });

  test('table switches: refuse with 406 or 415, ignore, drop and rename columns', async () => {
    const sw = (s: object) => sim.control('PATCH', '/clusters/sim-1/switches', s);
    await sw({ tables: { pods: '406' } });
    const refused = await sim.request('/api/v1/pods', { Accept: TABLE });
    assert.equal(refused.status, 406);
    assert.match(refused.body, /^\{\n {2}"kind": "Status"/);
    await sw({ tables: { pods: '415' } });
    assert.equal((await sim.request('/api/v1/pods', { Accept: TABLE })).status, 415);
    await sw({ tables: { pods: 'ignore' } });
    assert.equal(JSON.parse((await sim.request('/api/v1/pods', { Accept: TABLE })).body).kind, 'PodList');
    assert.equal(
      (await sim.request('/api/v1/pods', { Accept: 'application/json;as=Table;v=v1;g=meta.k8s.io' })).status,
      406,
    );
    await sw({ tables: {}, dropColumns: { pods: ['IP'] }, renameColumns: { pods: { Status: 'Phase' } } });
    const t = JSON.parse((await sim.request('/api/v1/pods', { Accept: TABLE })).body);
    const names = t.columnDefinitions.map((c: { name: string }) => c.name);
    assert.deepEqual(names, ['Name', 'Ready', 'Phase', 'Restarts', 'Age', 'Node', 'Nominated Node', 'Readiness Gates']);
    assert.equal(t.rows[0].cells.length, names.length);
    await sw({ dropColumns: {}, renameColumns: {} });
  });
});
