// Discovery in its three modes, against the captured documents and kubectl.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

const AGGREGATED_ACCEPT =
  'application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json';
const fixture = (file: string) => readFileSync(join(REALAPI, file), 'utf8');

describe('discovery', () => {
  let sim: Sim;
  const cacheDirs: string[] = [];
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
  });
  after(async () => {
    await sim.stop();
    for (const d of cacheDirs) rmSync(d, { recursive: true, force: true });
  });
  const mode = (discovery: string) => sim.control('PATCH', '/clusters/sim-1/switches', { discovery });

  test('aggregated documents are those of the captured server (without its resource.k8s.io group)', async () => {
    await mode('v2');
    for (const [path, file] of [
      ['/api', 'aggregated-api.json'],
      ['/apis', 'aggregated-apis.json'],
    ]) {
      const res = await sim.request(path, { Accept: AGGREGATED_ACCEPT });
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList');
      const want = JSON.parse(fixture(`v1.36/discovery/${file}`));
      want.items = want.items.filter((g: { metadata: { name?: string } }) => g.metadata.name !== 'resource.k8s.io');
      assert.deepEqual(JSON.parse(res.body), want);
    }
  });

  test('each mode answers the aggregated Accept with its own document', async () => {
    const cases = [
      {
        description: 'v2',
        discovery: 'v2',
        contentType: 'application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList',
        kind: 'APIGroupDiscoveryList',
      },
      {
        description: 'v2beta1 only',
        discovery: 'v2beta1',
        contentType: 'application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList',
        kind: 'APIGroupDiscoveryList',
      },
      {
        description: 'legacy only: plain documents with 200',
        discovery: 'legacy',
        contentType: 'application/json',
        kind: 'APIGroupList',
      },
    ];
    for (const c of cases) {
      await mode(c.discovery);
      const res = await sim.request('/apis', { Accept: AGGREGATED_ACCEPT });
      assert.equal(res.status, 200, c.description);
      assert.equal(res.headers['content-type'], c.contentType, c.description);
      const doc = JSON.parse(res.body);
      assert.equal(doc.kind, c.kind, c.description);
      if (c.discovery === 'v2beta1') {
        assert.equal(doc.apiVersion, 'apidiscovery.k8s.io/v2beta1');
        assert.deepEqual(doc.items[0].metadata, { name: 'apiregistration.k8s.io', creationTimestamp: null });
      }
    }
  });

  test('plain documents are those of the captured server', async () => {
    await mode('v2');
    const cases = [
      { path: '/api/v1', file: 'legacy-api-v1.json' },
      { path: '/apis/apps/v1', file: 'legacy-apis-apps-v1.json' },
      { path: '/apis/autoscaling/v1', file: 'groupversions/autoscaling_v1.json' },
      { path: '/apis/example.com/v1alpha1', file: 'groupversions/example.com_v1alpha1.json' },
    ];
    for (const c of cases) {
      const res = await sim.request(c.path, { Accept: 'application/json' });
      assert.equal(res.status, 200, c.path);
      assert.deepEqual(JSON.parse(res.body), JSON.parse(fixture(`v1.36/discovery/${c.file}`)), c.path);
    }
    const apis = JSON.parse((await sim.request('/apis', {})).body);
    const want = JSON.parse(fixture('v1.36/discovery/legacy-apis.json'));
    want.groups = want.groups.filter((g: { name: string }) => g.name !== 'resource.k8s.io');
    assert.deepEqual(apis, want);
  });

  test('refused media types get the captured 406 bodies', async () => {
    const cases = [
      {
        description: 'Table-only on /api',
        discovery: 'v2',
        path: '/api',
        accept: 'application/json;as=Table;v=v1;g=meta.k8s.io',
        file: 'v1.36/negotiation/accept-table-only-api.json',
      },
      {
        description: 'v2 only without fallback on a v2beta1 server',
        discovery: 'v2beta1',
        path: '/apis',
        accept: 'application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList',
        file: 'v1.28/negotiation/accept-aggregated-v2-only-no-fallback-apis.json',
      },
      {
        description: 'XML on pods',
        discovery: 'v2',
        path: '/api/v1/namespaces/demo/pods',
        accept: 'application/xml',
        file: 'v1.36/negotiation/accept-xml-pods.json',
      },
    ];
    for (const c of cases) {
      await mode(c.discovery);
      const res = await sim.request(c.path, { Accept: c.accept });
      assert.equal(res.status, 406, c.description);
      assert.equal(res.body, fixture(c.file), c.description);
    }
    await mode('v2');
  });

  test('kubectl api-resources works in every mode and leaves out dropped verbs', async () => {
    for (const discovery of ['v2', 'v2beta1', 'legacy']) {
      await mode(discovery);
      const cache = mkdtempSync(join(tmpdir(), 'kubectl-cache-'));
      cacheDirs.push(cache);
      const r = await sim.kubectl(['api-resources', '--cache-dir', cache, '-o', 'wide']);
      assert.equal(r.code, 0, `${discovery}: ${r.stderr}`);
      for (const line of [
        /^pods\s+po\s+v1\s+true\s+Pod\s+create,delete,deletecollection,get,list,patch,update,watch\s+all$/m,
        /^deployments\s+deploy\s+apps\/v1\s+true\s+Deployment/m,
        /^widgets\s+wg\s+example\.com\/v1\s+true\s+Widget/m,
        /^horizontalpodautoscalers\s+hpa\s+autoscaling\/v2\s/m,
      ]) {
        assert.match(r.stdout, line, discovery);
      }
    }
    await sim.control('PATCH', '/clusters/sim-1/switches', {
      discovery: 'v2',
      dropVerbs: { 'leases.coordination.k8s.io': ['watch'] },
    });
    const cache = mkdtempSync(join(tmpdir(), 'kubectl-cache-'));
    cacheDirs.push(cache);
    const r = await sim.kubectl(['api-resources', '--cache-dir', cache, '--verbs', 'list,watch', '-o', 'name']);
    assert.equal(r.code, 0, r.stderr);
    assert.doesNotMatch(r.stdout, /^leases\./m);
    assert.match(r.stdout, /^pods$/m);
    await sim.control('PATCH', '/clusters/sim-1/switches', { dropVerbs: {} });
  });

  test('a group served at an extra version lists its preferred version first', async () => {
    await sim.control('PATCH', '/clusters/sim-1/switches', { extraVersions: { apps: ['v1beta1'] } });
    const doc = JSON.parse((await sim.request('/apis', { Accept: AGGREGATED_ACCEPT })).body);
    const apps = doc.items.find((g: { metadata: { name: string } }) => g.metadata.name === 'apps');
    assert.deepEqual(
      apps.versions.map((v: { version: string }) => v.version),
      ['v1', 'v1beta1'],
    );
    const legacy = JSON.parse((await sim.request('/apis/apps/v1beta1', {})).body);
    assert.ok(legacy.resources.some((r: { name: string }) => r.name === 'deployments'));
    assert.equal((await sim.request('/apis/apps/v1beta1/deployments', {})).status, 200);
    await sim.control('PATCH', '/clusters/sim-1/switches', { extraVersions: {} });
  });
});
