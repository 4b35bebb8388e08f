// Replacing an object with PUT: the path decides where it goes, and the named field manager is recorded.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Sim } from './harness.js';

describe('replace', () => {
  let sim: Sim;
  const json = { 'Content-Type': 'application/json' };
  const path = '/api/v1/namespaces/demo/configmaps/quill-settings';
  const created = {
    apiVersion: 'v1',
    kind: 'ConfigMap',
    metadata: { name: 'quill-settings', namespace: 'demo' },
    data: { theme: 'light' },
  };

  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', '/clusters/sim-1/objects', {
      resource: 'namespaces',
      object: { metadata: { name: 'demo' } },
    });
  });
  after(async () => sim.stop());

  const get = async () => JSON.parse((await sim.request(path)).body);
  const put = (body: object, query = '?fieldManager=quillmarsh') =>
    sim.request(path + query, json, { method: 'PUT', body: JSON.stringify(body) });

  test('the field manager gets its own Update entry; the stored entries stay when the body has none', async () => {
    const made = await sim.request('/api/v1/namespaces/demo/configmaps?fieldManager=kubectl-create', json, {
      method: 'POST',
      body: JSON.stringify(created),
    });
    assert.equal(made.status, 201);
    const before = await get();
    assert.deepEqual(
      before.metadata.managedFields.map((e: { manager: string }) => e.manager),
      ['kubectl-create'],
    );
    assert.deepEqual(before.metadata.managedFields[0].fieldsV1, { 'f:data': { '.': {}, 'f:theme': {} } });

    const { managedFields: _, ...metadata } = before.metadata;
    const res = await put({ ...before, metadata, data: { theme: 'light', fontSize: '14' } });
    assert.equal(res.status, 200, res.body);
    const entries = JSON.parse(res.body).metadata.managedFields;
    assert.deepEqual(
      entries.map((e: { manager: string; operation: string }) => `${e.manager} ${e.operation}`),
      ['kubectl-create Update', 'quillmarsh Update'],
    );
    assert.deepEqual(entries[1].fieldsV1, { 'f:data': { 'f:fontSize': {} } });
    assert.equal(entries[1].fieldsType, 'FieldsV1');
    assert.equal(entries[1].apiVersion, 'v1');
    assert.match(entries[1].time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  });

  test('a replace without a field manager changes no entry', async () => {
    const before = await get();
    const res = await put({ ...before, metadata: { ...before.metadata, labels: { app: 'web' } } }, '');
    assert.equal(res.status, 200, res.body);
    assert.deepEqual(JSON.parse(res.body).metadata.managedFields, before.metadata.managedFields);
  });

  test('a body naming another namespace than the path is refused', async () => {
    const before = await get();
    const res = await put({ ...before, metadata: { ...before.metadata, namespace: 'other' } });
    assert.equal(res.status, 400);
    const status = JSON.parse(res.body);
    assert.equal(status.reason, 'BadRequest');
    assert.equal(
      status.message,
      'the namespace of the provided object does not match the namespace sent on the request',
    );
    assert.equal((await get()).metadata.resourceVersion, before.metadata.resourceVersion);
  });

  test('kubectl replace goes through, a stale one gets the conflict', async () => {
    const before = await get();
    const { managedFields: _, ...metadata } = before.metadata;
    const folder = mkdtempSync(join(tmpdir(), 'sim-replace-'));
    try {
      const file = join(folder, 'cm.json');
      writeFileSync(file, JSON.stringify({ ...before, metadata: { ...metadata, labels: { app: 'shop' } } }));
      const ok = await sim.kubectl(['replace', '--validate=false', '-f', file]);
      assert.equal(ok.code, 0, ok.stderr);
      assert.match(ok.stdout, /configmap\/quill-settings replaced/);
      assert.deepEqual((await get()).metadata.labels, { app: 'shop' });
      const stale = await sim.kubectl(['replace', '--validate=false', '-f', file]);
      assert.notEqual(stale.code, 0);
      assert.match(
        stale.stderr,
        /the object has been modified; please apply your changes to the latest version and try again/,
      );
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
