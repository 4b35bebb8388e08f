// A table of all namespaces read as lists of one namespace each: the version of a list of all namespaces, the
// namespaces, then paged lists of each namespace that keep their own snapshot, and one watch of all namespaces from
// that version that replays every change since, in order. The request log tells which requests were under way at once.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Sim } from './harness.js';

const C = '/clusters/sim-1';

function pod(namespace: string, name: string) {
  return {
    resource: 'pods',
    object: {
      metadata: { name, namespace },
      spec: { containers: [{ name: 'main', image: 'registry.example/app:1' }] },
    },
  };
}

const deletePod = (ns: string, name: string) =>
  `${C}/objects?resource=pods&namespace=${ns}&name=${name}&gracePeriodSeconds=0`;

interface Event {
  type: string;
  object: { metadata: { name: string; namespace?: string; resourceVersion: string } };
}

describe('lists of one namespace at a time', () => {
  let sim: Sim;
  const seeded = new Map<string, number>(); // pods per namespace
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', `${C}/seed`, {
      resource: 'pods',
      count: 30,
      seed: 3,
      namespaces: ['ns-a', 'ns-b', 'ns-c'],
    });
    for (const p of JSON.parse((await sim.request('/api/v1/pods')).body).items) {
      seeded.set(p.metadata.namespace, (seeded.get(p.metadata.namespace) ?? 0) + 1);
    }
    assert.ok((seeded.get('ns-b') ?? 0) >= 5 && (seeded.get('ns-c') ?? 0) >= 4, 'enough pods for several pages');
  });
  after(async () => sim.stop());

  test('seeding pods creates their namespaces, as a real server holds no object in a missing one', async () => {
    const res = await sim.request('/api/v1/namespaces');
    assert.equal(res.status, 200, res.body);
    assert.deepEqual(
      JSON.parse(res.body).items.map((n: { metadata: { name: string } }) => n.metadata.name),
      ['ns-a', 'ns-b', 'ns-c'],
    );
  });

  test('each namespace pages from its own snapshot, and the watch from the version before them replays the changes since', async () => {
    const probe = JSON.parse((await sim.request('/api/v1/pods?limit=1')).body);
    assert.equal(probe.items.length, 1);
    assert.equal(probe.metadata.remainingItemCount, 29);
    const rv = probe.metadata.resourceVersion;

    // Changes between the version and the namespace's list, and during it (a deletion marks the pod, then removes it).
    await sim.control('POST', `${C}/objects`, pod('ns-b', 'early'));
    const first = JSON.parse((await sim.request('/api/v1/namespaces/ns-b/pods?limit=4')).body);
    assert.equal(first.items.length, 4);
    assert.ok(first.items.every((p: { metadata: { namespace: string } }) => p.metadata.namespace === 'ns-b'));
    assert.ok(
      first.items.some((p: { metadata: { name: string } }) => p.metadata.name === 'early'),
      'a list starts after the version',
    );
    assert.equal(first.metadata.remainingItemCount, seeded.get('ns-b')! + 1 - 4, 'only the namespace counts');
    const doomed = first.items[0].metadata.name;
    await sim.control('DELETE', deletePod('ns-b', doomed));
    await sim.control('POST', `${C}/objects`, pod('ns-b', 'zz-late'));
    await sim.control('POST', `${C}/objects`, pod('ns-new', 'newcomer'));

    const names = first.items.map((p: { metadata: { name: string } }) => p.metadata.name);
    let token = first.metadata.continue;
    while (token) {
      const page = JSON.parse(
        (await sim.request(`/api/v1/namespaces/ns-b/pods?limit=4&continue=${encodeURIComponent(token)}`)).body,
      );
      assert.equal(page.metadata.resourceVersion, first.metadata.resourceVersion);
      names.push(...page.items.map((p: { metadata: { name: string } }) => p.metadata.name));
      token = page.metadata.continue;
    }
    assert.equal(names.length, seeded.get('ns-b')! + 1);
    assert.ok(!names.includes('zz-late'), 'a later creation stays out of the snapshot');

    const watch = sim.stream(`/api/v1/pods?watch=true&resourceVersion=${rv}`, {}, (lines) =>
      lines.some((l) => l.includes('newcomer')),
    );
    const events = (await watch.done).map((line) => JSON.parse(line) as Event);
    assert.deepEqual(
      events.map((e) => `${e.type} ${e.object.metadata.namespace}/${e.object.metadata.name}`),
      [
        'ADDED ns-b/early',
        `MODIFIED ns-b/${doomed}`,
        `DELETED ns-b/${doomed}`,
        'ADDED ns-b/zz-late',
        'ADDED ns-new/newcomer',
      ],
    );
  });

  test('kubectl pages one namespace and reads the namespaces the seed created', async () => {
    const pods = await sim.kubectl(['get', 'pods', '-n', 'ns-c', '--chunk-size=3', '-o', 'name']);
    assert.equal(pods.code, 0, pods.stderr);
    assert.equal(pods.stdout.trim().split('\n').length, seeded.get('ns-c'));
    const namespaces = await sim.kubectl(['get', 'namespaces', '-o', 'name']);
    assert.equal(namespaces.code, 0, namespaces.stderr);
    assert.ok(namespaces.stdout.includes('namespace/ns-new'));
  });

  test('the request log tells when each answer ended, so lists under way at once can be seen', async () => {
    await sim.control('PATCH', `${C}/switches`, { pageLatencyMs: 150 });
    await sim.control('DELETE', `${C}/log`);
    try {
      await Promise.all(['ns-a', 'ns-c'].map((ns) => sim.request(`/api/v1/namespaces/${ns}/pods?limit=500`)));
    } finally {
      await sim.control('PATCH', `${C}/switches`, { pageLatencyMs: 0 });
    }
    const { entries } = await sim.control('GET', `${C}/log`);
    const lists = entries.filter((e: { verb: string }) => e.verb === 'list');
    assert.equal(lists.length, 2);
    const [a, b] = lists.map((e: { time: string; ended: string }) => ({
      start: Date.parse(e.time),
      end: Date.parse(e.ended),
    }));
    assert.ok(a.end - a.start >= 150 && b.end - b.start >= 150, 'each answer took the page latency');
    assert.ok(a.start < b.end && b.start < a.end, 'both were under way at once');
  });
});
