// Seeded objects: deterministic, printable by the Table printers for every kind, with the
// health mix the tables and the demo need, and churn that changes copies, never the input.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { printTable, type Profile } from '../src/printers/index.js';
import { asCoreEvent, asEventsV1 } from '../src/seed/core.js';
import { SEEDED_RESOURCES, churnStep, demoScenario, makeRng, seedObjects, type K8sObject } from '../src/seed/index.js';

const NOW = new Date('2026-12-17T06:00:00Z');
const OPTS = { seed: 42, namespaces: ['shop', 'payments', 'team-a'], now: NOW };
const PROFILES: Profile[] = ['v1.28', 'v1.36'];

function key(o: K8sObject): string {
  return `${o.metadata.namespace ?? ''}/${o.metadata.name}`;
}

/** Prints objects in both profiles and checks every row is complete and well typed. */
function assertPrintable(resource: { group: string; plural: string }, objects: K8sObject[], where: string): void {
  for (const profile of PROFILES) {
    const table = printTable(resource, objects, { profile, now: NOW });
    assert.ok(table, `${where}: no printer`);
    assert.equal(table.rows.length, objects.length, `${where}: row count`);
    table.rows.forEach((row, i) => {
      assert.equal(
        row.cells.length,
        table.columnDefinitions.length,
        `${where} ${key(objects[i])} (${profile}): cell count`,
      );
      row.cells.forEach((cell, j) => {
        const column = table.columnDefinitions[j];
        assert.notEqual(cell, undefined, `${where} ${key(objects[i])} (${profile}): ${column.name} undefined`);
        if (typeof cell === 'string')
          assert.ok(!cell.includes('<invalid>') && !cell.includes('<error>'), `${where} ${column.name}: ${cell}`);
      });
    });
  }
}

test('every seeded kind gives the requested objects, unique by name, and prints in both profiles', () => {
  for (const resource of SEEDED_RESOURCES) {
    const where = `${resource.group}/${resource.plural}`;
    const objects = seedObjects(resource, 40, OPTS);
    const expected = resource.plural === 'customresourcedefinitions' ? 2 : 40;
    assert.equal(objects.length, expected, `${where}: count`);
    assert.equal(new Set(objects.map(key)).size, objects.length, `${where}: duplicate names`);
    for (const o of objects) {
      assert.ok(o.apiVersion && o.kind, `${where}: apiVersion and kind`);
      assert.match(
        o.metadata.uid,
        /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
        `${where}: uid`,
      );
      assert.ok(Date.parse(o.metadata.creationTimestamp) <= NOW.getTime(), `${where}: created in the future`);
    }
    assertPrintable(resource, objects, where);
  }
});

test('the same seed gives the same objects, another seed other ones', () => {
  const pods = { group: '', plural: 'pods' };
  const a = JSON.stringify(seedObjects(pods, 200, OPTS));
  assert.equal(JSON.stringify(seedObjects(pods, 200, OPTS)), a);
  assert.notEqual(JSON.stringify(seedObjects(pods, 200, { ...OPTS, seed: 43 })), a);
});

test('seeded pods look like real ones and show the whole health mix', () => {
  const pods = seedObjects({ group: '', plural: 'pods' }, 3000, OPTS);
  const sizes = pods.map((p) => JSON.stringify(p).length).sort((x, y) => x - y);
  const median = sizes[Math.floor(sizes.length / 2)];
  // Captured pods are 3.3 to 7 kB of JSON; those of production workloads, with their environment, probes, mounts
  // and chart labels, about twice that.
  assert.ok(median > 3000 && median < 16000, `median pod size ${median}`);
  for (const p of pods) {
    assert.ok(p.metadata.managedFields.length >= 1, 'managedFields');
    assert.equal(p.metadata.ownerReferences[0].controller, true, 'controller owner');
    assert.ok(['ReplicaSet', 'Job'].includes(p.metadata.ownerReferences[0].kind));
  }
  const table = printTable({ group: '', plural: 'pods' }, pods, { profile: 'v1.36', now: NOW })!;
  const statuses = new Set(table.rows.map((r) => r.cells[2]));
  for (const s of [
    'Running',
    'CrashLoopBackOff',
    'Pending',
    'ContainerCreating',
    'Completed',
    'Error',
    'Terminating',
    'Evicted',
    'Init:0/1',
  ]) {
    assert.ok(statuses.has(s), `no ${s} pod among ${[...statuses].join(', ')}`);
  }
  assert.ok(statuses.has('ImagePullBackOff') || statuses.has('ErrImagePull'), 'no image pull error');
  assert.ok(
    table.rows.some((r) => /^\d+ \(\S+ ago\)$/.test(String(r.cells[3]))),
    'no restarts with an age',
  );
  assert.ok(
    table.rows.some((r) => r.cells[1] === '1/2'),
    'no pod with an unready sidecar',
  );
});

test('seeded nodes include not ready and cordoned ones', () => {
  const nodes = seedObjects({ group: '', plural: 'nodes' }, 60, OPTS);
  const table = printTable({ group: '', plural: 'nodes' }, nodes, { profile: 'v1.36', now: NOW })!;
  const statuses = new Set(table.rows.map((r) => r.cells[1]));
  for (const s of ['Ready', 'NotReady', 'Ready,SchedulingDisabled']) assert.ok(statuses.has(s), `no ${s} node`);
});

test('the demo has clusters with every kind, a few hundred objects each, and the health mix', () => {
  const clusters = demoScenario(7, NOW);
  assert.ok(clusters.length >= 2 && clusters.length <= 3);
  assert.equal(new Set(clusters.map((c) => c.name)).size, clusters.length);
  const cells = new Map<string, string[]>();
  for (const cluster of clusters) {
    const total = cluster.resources.reduce((n, r) => n + r.objects.length, 0);
    assert.ok(total >= 100 && total <= 1000, `${cluster.name}: ${total} objects`);
    for (const { resource, objects } of cluster.resources) {
      const where = `${cluster.name} ${resource.group}/${resource.plural}`;
      assert.ok(objects.length > 0, `${where}: empty`);
      assert.equal(new Set(objects.map(key)).size, objects.length, `${where}: duplicate names`);
      assertPrintable(resource, objects, where);
      const table = printTable(resource, objects, { profile: 'v1.36', now: NOW })!;
      const all = cells.get(resource.plural) ?? [];
      for (const row of table.rows) all.push(...row.cells.map(String));
      cells.set(resource.plural, all);
    }
  }
  const seen = (plural: string, text: string) => (cells.get(plural) ?? []).includes(text);
  assert.ok(seen('pods', 'Running') && seen('pods', 'CrashLoopBackOff') && seen('pods', 'Completed'), 'pod mix');
  assert.ok(seen('pods', 'Pending') || seen('pods', 'ContainerCreating'), 'no pending pod');
  assert.ok(seen('nodes', 'NotReady'), 'no NotReady node');
  assert.ok(seen('jobs', 'Failed'), 'no failed job');
  assert.ok(seen('services', '<pending>'), 'no pending LoadBalancer');
  assert.ok(seen('namespaces', 'Terminating'), 'no terminating namespace');
});

test('ReplicaSet pods and endpoints of the demo refer to objects that exist', () => {
  const [cluster] = demoScenario(7, NOW);
  const of = (plural: string) => cluster.resources.find((r) => r.resource.plural === plural)!.objects;
  const uids = new Set(
    [...of('replicasets'), ...of('jobs'), ...of('statefulsets'), ...of('daemonsets')].map((o) => o.metadata.uid),
  );
  for (const pod of of('pods'))
    assert.ok(uids.has(pod.metadata.ownerReferences[0].uid), `${pod.metadata.name}: owner missing`);
  const podIPs = new Set(of('pods').map((p) => p.status.podIP));
  for (const ep of of('endpoints')) {
    for (const a of ep.subsets?.[0]?.addresses ?? []) assert.ok(podIPs.has(a.ip), `${ep.metadata.name}: ${a.ip}`);
  }
  const nodeIPs = new Map(
    of('nodes').map((n) => [
      n.metadata.name,
      n.status.addresses.find((a: K8sObject) => a.type === 'InternalIP').address,
    ]),
  );
  for (const pod of of('pods')) {
    if (!pod.spec.nodeName) continue;
    assert.ok(nodeIPs.has(pod.spec.nodeName), `${pod.metadata.name}: node`);
    assert.equal(pod.status.hostIP, nodeIPs.get(pod.spec.nodeName), `${pod.metadata.name}: host IP`);
  }
  const assigned = of('pods')
    .map((p) => p.status.podIP)
    .filter((ip) => ip !== undefined);
  assert.equal(new Set(assigned).size, assigned.length, 'pod IPs are unique');
});

test('churn changes a copy: restarts, scaling, readiness, labels', () => {
  const rng = makeRng(5);
  const later = new Date(NOW.getTime() + 60_000);
  const pods = seedObjects({ group: '', plural: 'pods' }, 50, OPTS);
  const running = pods.find((p) => p.status.containerStatuses?.[0]?.state.running && !p.metadata.deletionTimestamp)!;
  const before = JSON.stringify(running);
  let restarted = false;
  for (let i = 0; i < 20 && !restarted; i++) {
    const next = churnStep(running, rng, later);
    assert.notEqual(JSON.stringify(next), before, 'churn changed nothing');
    restarted = next.status.containerStatuses[0].restartCount > running.status.containerStatuses[0].restartCount;
    if (restarted) {
      const row = printTable({ group: '', plural: 'pods' }, [next], { profile: 'v1.36', now: later })!.rows[0];
      assert.match(String(row.cells[3]), /^\d+ \(1s ago\)$/);
    }
  }
  assert.ok(restarted, 'no restart in 20 steps');
  assert.equal(JSON.stringify(running), before, 'churn changed its input');

  const [deployment] = seedObjects({ group: 'apps', plural: 'deployments' }, 1, OPTS);
  const replicaCounts = new Set<number>();
  for (let i = 0; i < 20; i++) replicaCounts.add(churnStep(deployment, rng, later).spec.replicas);
  assert.ok(
    [...replicaCounts].some((n) => Math.abs(n - deployment.spec.replicas) === 1),
    'no scaling by one',
  );

  const [secret] = seedObjects({ group: '', plural: 'secrets' }, 1, OPTS);
  const once = churnStep(secret, rng, later);
  const twice = churnStep(once, rng, later);
  assert.equal(once.metadata.labels['churn.example.com/revision'], '1');
  assert.equal(twice.metadata.labels['churn.example.com/revision'], '2');
});

test('an event converts between the two event APIs exactly as the server shows it', () => {
  const fixtures = fileURLToPath(new URL('../../../../shared/fixtures/realapi/', import.meta.url));
  for (const profile of PROFILES) {
    const core: K8sObject[] = JSON.parse(readFileSync(`${fixtures}${profile}/lists/events.json`, 'utf8')).items;
    const v1: K8sObject[] = JSON.parse(
      readFileSync(`${fixtures}${profile}/lists/events.events.k8s.io.json`, 'utf8'),
    ).items;
    const byUid = new Map(v1.map((e) => [e.metadata.uid, e]));
    assert.equal(core.length, v1.length);
    for (const e of core) {
      const other = byUid.get(e.metadata.uid);
      const { apiVersion: _a, kind: _k, ...converted } = asEventsV1(e);
      assert.equal(JSON.stringify(converted), JSON.stringify(other), `${profile} ${e.metadata.name} to events.k8s.io`);
      const { apiVersion: _b, kind: _c, ...back } = asCoreEvent(other!);
      assert.equal(JSON.stringify(back), JSON.stringify(e), `${profile} ${e.metadata.name} to core`);
    }
  }
});
