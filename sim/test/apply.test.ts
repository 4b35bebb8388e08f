// Server-side apply through the API: created when absent, merged when present, the applier's Apply entry in
// managedFields, conflicts with other managers unless forced, and the refusals; checked against the captured server
// answers and with kubectl's own `apply --server-side`.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appliedFields, pathText } from '../src/apply.js';
import { REALAPI } from './fixtures.js';
import { Sim } from './harness.js';

const V136 = join(REALAPI, 'v1.36');
const captured = (folder: string, file: string) => JSON.parse(readFileSync(join(V136, folder, file), 'utf8'));
const APPLY = { 'Content-Type': 'application/apply-patch+yaml', Accept: 'application/json' };
const QUERY = '?force=true&fieldManager=quillmarsh';

describe('server-side apply', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'namespaces',
      object: { metadata: { name: 'demo' } },
    });
  });
  after(async () => sim.stop());

  const apply = (path: string, body: string, headers: Record<string, string> = APPLY) =>
    sim.request(path, headers, { method: 'PATCH', body });
  const get = async (path: string) => JSON.parse((await sim.request(path)).body);
  const entriesOf = (object: { metadata: { managedFields?: { manager: string; operation: string }[] } }) =>
    (object.metadata.managedFields ?? []).map((e) => `${e.manager} ${e.operation}`);

  test('field sets name keyed list items by their keys and treat selectors as atomic', () => {
    const cases: [string, object, object][] = [
      ['a map member per key, without a mark for the map', { data: { a: '1' } }, { 'f:data': { 'f:a': {} } }],
      [
        'a keyed item is marked and lists its members',
        { spec: { containers: [{ name: 'app', image: 'x' }] } },
        { 'f:spec': { 'f:containers': { 'k:{"name":"app"}': { '.': {}, 'f:image': {}, 'f:name': {} } } } },
      ],
      [
        'a port is keyed with the defaulted protocol',
        { spec: { ports: [{ containerPort: 80 }] } },
        { 'f:spec': { 'f:ports': { 'k:{"containerPort":80,"protocol":"TCP"}': { '.': {}, 'f:containerPort': {} } } } },
      ],
      [
        'a selector is one field',
        { spec: { selector: { matchLabels: { app: 'x' } } } },
        { 'f:spec': { 'f:selector': {} } },
      ],
      ['an unkeyed list is one field', { spec: { args: ['a', 'b'] } }, { 'f:spec': { 'f:args': {} } }],
      [
        "identity and status are nobody's",
        { apiVersion: 'v1', kind: 'X', metadata: { name: 'n', namespace: 'd', labels: { a: 'b' } }, status: { x: 1 } },
        { 'f:metadata': { 'f:labels': { 'f:a': {} } } },
      ],
    ];
    for (const [what, config, want] of cases) assert.deepEqual(appliedFields(config), want, what);
    assert.equal(
      pathText(['f:spec', 'f:containers', 'k:{"name":"app"}', 'f:image']),
      '.spec.containers[name="app"].image',
    );
  });

  test('a YAML apply creates the object as the captured server did, and a second one updates it', async () => {
    const first = captured('writes', 'apply-new-deployment.request.json');
    const want = captured('writes', 'apply-new-deployment.json');
    const made = await apply(first.path, first.body);
    assert.equal(made.status, 201, made.body);
    assert.equal(made.headers['content-type'], 'application/json');
    const got = JSON.parse(made.body);
    assert.deepEqual(Object.keys(got).slice(0, 3), ['kind', 'apiVersion', 'metadata']);
    assert.equal(got.metadata.generation, want.metadata.generation);
    assert.deepEqual(got.metadata.labels, want.metadata.labels);
    const { time: _t1, ...entry } = got.metadata.managedFields[0];
    const { time: _t2, ...wantEntry } = want.metadata.managedFields[0];
    assert.deepEqual(entry, wantEntry, 'manager, operation, API version and the field set as the server wrote them');
    assert.match(got.metadata.managedFields[0].time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);

    const again = captured('writes', 'apply-existing-deployment.request.json');
    const updated = await apply(again.path, again.body);
    assert.equal(updated.status, again.response.status);
    const now = JSON.parse(updated.body);
    assert.equal(now.spec.replicas, 3);
    assert.equal(now.metadata.generation, 2);
    assert.equal(now.metadata.uid, got.metadata.uid);
    assert.deepEqual(entriesOf(now), ['quillmarsh Apply']);
    assert.equal(now.spec.template.spec.containers[0].image, 'nginx:1.25.3');
  });

  test('a JSON body is YAML too; the ConfigMap gets the captured field set', async () => {
    const sent = captured('writes', 'apply-json-body.request.json');
    const want = captured('writes', 'apply-json-body.json');
    const res = await apply(sent.path, sent.body);
    assert.equal(res.status, sent.response.status, res.body);
    const got = JSON.parse(res.body);
    assert.deepEqual(got.data, want.data);
    assert.deepEqual(got.metadata.managedFields[0].fieldsV1, want.metadata.managedFields[0].fieldsV1);
    assert.equal(got.metadata.generation, undefined, 'a ConfigMap has no generation');
  });

  test('applied fields merge; fields the applier dropped go; an unchanged apply writes nothing', async () => {
    const path = '/api/v1/namespaces/demo/configmaps/merged';
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'configmaps',
      object: { metadata: { name: 'merged', namespace: 'demo' }, data: { kept: 'by-seed' } },
    });
    const doc = (data: object) =>
      JSON.stringify({ apiVersion: 'v1', kind: 'ConfigMap', metadata: { name: 'merged', labels: { app: 'x' } }, data });
    assert.equal((await apply(path + QUERY, doc({ a: '1', b: '2' }))).status, 200);
    assert.deepEqual((await get(path)).data, { kept: 'by-seed', a: '1', b: '2' });
    const res = await apply(path + QUERY, doc({ a: '1' }));
    const after = JSON.parse(res.body);
    assert.deepEqual(
      after.data,
      { kept: 'by-seed', a: '1' },
      'b was applied before and is not now; kept was never applied',
    );
    const unchanged = await apply(path + QUERY, doc({ a: '1' }));
    assert.equal(JSON.parse(unchanged.body).metadata.resourceVersion, after.metadata.resourceVersion);
  });

  test('a field another manager owns conflicts unless forced, and then changes owner', async () => {
    const path = '/apis/apps/v1/namespaces/demo/deployments/owned';
    const owned = {
      metadata: {
        name: 'owned',
        namespace: 'demo',
        generation: 1,
        managedFields: [
          {
            manager: 'kubectl-edit',
            operation: 'Update',
            apiVersion: 'apps/v1',
            time: '2026-01-01T00:00:00Z',
            fieldsType: 'FieldsV1',
            fieldsV1: { 'f:spec': { 'f:replicas': {}, 'f:paused': {} } },
          },
        ],
      },
      spec: { replicas: 1, paused: false, selector: { matchLabels: { app: 'o' } } },
    };
    await sim.control('POST', '/clusters/sim-1/objects', { resource: 'deployments.apps', object: owned });
    const doc = (replicas: number) =>
      JSON.stringify({
        apiVersion: 'apps/v1',
        kind: 'Deployment',
        metadata: { name: 'owned' },
        spec: { replicas, paused: false },
      });
    const cases: [string, string, number, number, string | undefined][] = [
      ["the same value as the owner's is shared, no conflict", '?fieldManager=quillmarsh', 1, 200, undefined],
      [
        'a different value conflicts',
        '?fieldManager=quillmarsh',
        5,
        409,
        'Apply failed with 1 conflict: conflict with "kubectl-edit" using apps/v1: .spec.replicas',
      ],
      ['force takes the field over', QUERY, 5, 200, undefined],
    ];
    for (const [what, query, replicas, status, message] of cases) {
      const res = await apply(path + query, doc(replicas));
      assert.equal(res.status, status, `${what}: ${res.body}`);
      if (message) {
        const refusal = JSON.parse(res.body);
        assert.equal(refusal.message, message, what);
        assert.equal(refusal.reason, 'Conflict');
        assert.deepEqual(refusal.details.causes, [
          {
            reason: 'FieldManagerConflict',
            message: 'conflict with "kubectl-edit" using apps/v1',
            field: '.spec.replicas',
          },
        ]);
      }
    }
    const stored = await get(path);
    assert.equal(stored.spec.replicas, 5);
    const edit = stored.metadata.managedFields.find((e: { manager: string }) => e.manager === 'kubectl-edit');
    assert.deepEqual(
      edit.fieldsV1,
      { 'f:spec': { 'f:paused': {} } },
      'replicas left the other manager, paused is shared',
    );
  });

  test('refusals: wrong content type, unserved kind or version, no field manager, a wrong version or name', async () => {
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'configmaps',
      object: { metadata: { name: 'app-config', namespace: 'demo' } },
    });
    const cm = JSON.stringify({
      apiVersion: 'v1',
      kind: 'ConfigMap',
      metadata: { name: 'app-config' },
      data: { x: 'y' },
    });
    const cases: [string, string, Record<string, string>, string, number, string][] = [
      [
        'a JSON content type is the captured 415',
        '/api/v1/namespaces/demo/configmaps/app-config?fieldManager=quillmarsh',
        { 'Content-Type': 'application/json' },
        cm,
        415,
        JSON.stringify(captured('errors', '415-patch-content-type-json.json')),
      ],
      [
        'a version the server does not serve',
        '/apis/apps/v1beta1/namespaces/demo/deployments/x' + QUERY,
        APPLY,
        '{}',
        404,
        '404 page not found\n',
      ],
      [
        'a kind the server does not serve',
        '/apis/example.com/v1/namespaces/demo/doodads/x' + QUERY,
        APPLY,
        '{}',
        404,
        '404 page not found\n',
      ],
      [
        'no field manager',
        '/api/v1/namespaces/demo/configmaps/app-config?force=true',
        APPLY,
        cm,
        422,
        'fieldManager: Required value: is required for apply patch',
      ],
      [
        'a body of another version',
        '/api/v1/namespaces/demo/configmaps/app-config' + QUERY,
        APPLY,
        cm.replace('"v1"', '"v2"'),
        400,
        'Incorrect version specified in apply patch. Specified patch version: v2, expected: v1',
      ],
      [
        'a body naming another object',
        '/api/v1/namespaces/demo/configmaps/other' + QUERY,
        APPLY,
        cm,
        400,
        'the name of the object does not match the name on the URL',
      ],
      [
        'managed fields in the body',
        '/api/v1/namespaces/demo/configmaps/app-config' + QUERY,
        APPLY,
        cm.replace('"metadata":{', '"metadata":{"managedFields":[],'),
        400,
        'metadata.managedFields must be nil',
      ],
    ];
    for (const [what, path, headers, body, status, text] of cases) {
      const res = await apply(path, body, headers);
      assert.equal(res.status, status, `${what}: ${res.body}`);
      if (text.startsWith('{') || text.endsWith('\n')) assert.equal(res.body.trimEnd(), text.trimEnd(), what);
      else assert.ok(JSON.parse(res.body).message.includes(text), `${what}: ${res.body}`);
    }
  });

  test('kubectl apply --server-side creates and updates, and the stored object carries its Apply entry', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'sim-apply-'));
    try {
      const file = join(folder, 'manifest.yaml');
      const manifest = (image: string) =>
        `apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: kube-applied\n  namespace: demo\nspec:\n  replicas: 2\n  selector:\n    matchLabels:\n      app: k\n  template:\n    metadata:\n      labels:\n        app: k\n    spec:\n      containers:\n      - name: app\n        image: ${image}\n---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: kube-applied\n  namespace: demo\ndata:\n  a: "1"\n`;
      const run = (image: string) => {
        writeFileSync(file, manifest(image));
        // The simulator serves no OpenAPI documents, so kubectl's client-side schema check is off.
        return sim.kubectl(
          ['apply', '--server-side', '--force-conflicts', '--field-manager=quillmarsh', '--validate=false', '-f', file],
          120_000,
        );
      };
      const first = await run('nginx:1');
      assert.equal(first.code, 0, first.stderr);
      assert.match(first.stdout, /deployment.apps\/kube-applied serverside-applied/);
      assert.match(first.stdout, /configmap\/kube-applied serverside-applied/);
      const second = await run('nginx:2');
      assert.equal(second.code, 0, second.stderr);
      const shown = await sim.kubectl(
        ['get', 'deployment', 'kube-applied', '-n', 'demo', '-o', 'yaml', '--show-managed-fields'],
        120_000,
      );
      assert.equal(shown.code, 0, shown.stderr);
      assert.match(shown.stdout, /image: nginx:2/);
      assert.match(shown.stdout, /manager: quillmarsh\n {4}operation: Apply/);
      assert.match(shown.stdout, /generation: 2/);
      const { entries: log } = (await sim.control('GET', '/clusters/sim-1/log')) as {
        entries: { method: string; path: string; query: string; status: number; headers: Record<string, string> }[];
      };
      const patches = log.filter((e) => e.method === 'PATCH' && e.path.endsWith('/kube-applied'));
      assert.ok(patches.length >= 4);
      for (const p of patches) {
        assert.equal(p.headers['content-type'], 'application/apply-patch+yaml');
        assert.match(p.query, /force=true/);
        assert.match(p.query, /fieldManager=quillmarsh/);
      }
      assert.deepEqual(patches.map((p) => p.status).slice(0, 2), [201, 201]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
