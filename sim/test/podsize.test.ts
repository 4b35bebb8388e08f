// Pods weigh what real ones do. The field ownership the simulator works out from a pod's spec and status is
// checked against the captured pods: each captured pod rebuilt that way gives a Table row within 10% of the
// captured row's bytes, and the creator's fields match the server's exactly. Seeded pods, which the benchmarks
// read, have the shape of a production cluster's.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { goJson } from '../src/json.js';
import { printTable, type Profile } from '../src/printers/index.js';
import { rowJson } from '../src/tables.js';
import { creatorFields, kubeletFields, schedulerFields, statusBeforeKubelet } from '../src/seed/fieldsets.js';
import { seedObjects, type K8sObject } from '../src/seed/index.js';
import { REALAPI } from './fixtures.js';

const NOW = new Date('2026-12-17T03:45:00Z');

function read(path: string): K8sObject {
  return JSON.parse(readFileSync(path, 'utf8'));
}

/** The pod's spec as its creator sent it: without what admission and the scheduler added. */
function asCreated(spec: K8sObject): K8sObject {
  const token = (name: string) => name.startsWith('kube-api-access-');
  const out: K8sObject = { ...spec };
  const volumes = (spec.volumes ?? []).filter((v: K8sObject) => !token(v.name));
  if (volumes.length > 0) out.volumes = volumes;
  else delete out.volumes;
  const unmounted = (c: K8sObject) => {
    const mounts = (c.volumeMounts ?? []).filter((m: K8sObject) => !token(m.name));
    const copy = { ...c };
    if (mounts.length > 0) copy.volumeMounts = mounts;
    else delete copy.volumeMounts;
    return copy;
  };
  out.containers = spec.containers.map(unmounted);
  if (spec.initContainers) out.initContainers = spec.initContainers.map(unmounted);
  for (const key of ['nodeName', 'priority', 'preemptionPolicy', 'serviceAccount']) delete out[key];
  // Admission gives every pod the two tolerations of unreachable and not-ready nodes for 300 s.
  const tolerations = (spec.tolerations ?? []).filter((t: K8sObject) => t.tolerationSeconds !== 300);
  if (tolerations.length > 0) out.tolerations = tolerations;
  else delete out.tolerations;
  if (spec.serviceAccountName === 'default') delete out.serviceAccountName;
  return out;
}

/** The metadata members the creator wrote. */
function creatorMetadata(m: K8sObject, creatorFieldsV1: K8sObject): K8sObject {
  const written = creatorFieldsV1['f:metadata'] ?? {};
  const out: K8sObject = {};
  if (m.generateName !== undefined) out.generateName = m.generateName;
  for (const member of ['labels', 'annotations']) {
    const owned = written[`f:${member}`];
    if (owned === undefined || m[member] === undefined) continue;
    // Labels that others added later (a zone label, say) are not the creator's.
    out[member] = Object.fromEntries(Object.entries(m[member]).filter(([k]) => `f:${k}` in owned));
  }
  if (m.ownerReferences !== undefined) out.ownerReferences = m.ownerReferences;
  if (m.finalizers !== undefined && written['f:finalizers']) out.finalizers = m.finalizers;
  return out;
}

/** The captured pod with every managedFields entry worked out again from its spec and status. */
function rebuilt(pod: K8sObject): K8sObject {
  const entries = (pod.metadata.managedFields as K8sObject[]).map((entry) => {
    let fieldsV1: K8sObject;
    if (entry.subresource !== 'status') {
      fieldsV1 = creatorFields(creatorMetadata(pod.metadata, entry.fieldsV1), asCreated(pod.spec));
    } else if (entry.manager === 'kube-scheduler') {
      fieldsV1 = schedulerFields(pod.status);
    } else {
      fieldsV1 = kubeletFields(pod.status);
    }
    return { ...entry, fieldsV1 };
  });
  return { ...pod, metadata: { ...pod.metadata, managedFields: entries } };
}

function tableRowBytes(pod: K8sObject, profile: Profile): number {
  const table = printTable({ group: '', plural: 'pods' }, [pod], { profile, now: NOW })!;
  return rowJson(
    table.rows[0],
    `{"kind":"PartialObjectMetadata","apiVersion":"meta.k8s.io/v1","metadata":${goJson(pod.metadata)}}`,
  ).length;
}

for (const version of ['v1.28', 'v1.36'] as const) {
  const dir = join(REALAPI, version);
  describe(`pods of the ${version} captures`, () => {
    test('rebuilt from their spec and status, each Table row is within 10% of the captured bytes', () => {
      const pods = read(join(dir, 'lists/pods.json')).items as K8sObject[];
      const rows = read(join(dir, 'tables/pods.json')).rows as K8sObject[];
      let captured = 0;
      let ours = 0;
      for (const row of rows) {
        const pod = pods.find((p) => p.metadata.uid === row.object.metadata.uid)!;
        const want = goJson(row).length;
        const got = tableRowBytes(rebuilt(pod), version);
        assert.ok(Math.abs(got - want) <= want * 0.1, `${pod.metadata.name}: ${got} bytes, captured ${want}`);
        captured += want;
        ours += got;
      }
      assert.ok(Math.abs(ours - captured) <= captured * 0.1, `all rows: ${ours} bytes, captured ${captured}`);
    });

    test("the creator's fields are the server's", () => {
      for (const pod of read(join(dir, 'lists/pods.json')).items as K8sObject[]) {
        const creator = (pod.metadata.managedFields as K8sObject[]).find((e) => e.subresource === undefined)!;
        assert.deepEqual(
          creatorFields(creatorMetadata(pod.metadata, creator.fieldsV1), asCreated(pod.spec)),
          creator.fieldsV1,
          pod.metadata.name,
        );
      }
    });

    test("the node agent's fields are the server's", () => {
      for (const pod of read(join(dir, 'lists/pods.json')).items as K8sObject[]) {
        const kubelet = (pod.metadata.managedFields as K8sObject[]).find((e) => e.manager === 'kubelet');
        if (kubelet === undefined) continue;
        assert.deepEqual(kubeletFields(pod.status), kubelet.fieldsV1, pod.metadata.name);
      }
    });
  });
}

test('the status before the node agent reported keeps only what the server and the scheduler set', () => {
  const status = {
    phase: 'Running',
    qosClass: 'Burstable',
    podIP: '10.0.0.1',
    conditions: [{ type: 'Ready' }, { type: 'PodScheduled', status: 'True' }],
  };
  assert.deepEqual(statusBeforeKubelet(status), {
    phase: 'Pending',
    conditions: [{ type: 'PodScheduled', status: 'True' }],
    qosClass: 'Burstable',
  });
});

test('seeded pods weigh what a production cluster sends: about 4.9 kB per row in Table form', () => {
  const pods = seedObjects({ group: '', plural: 'pods' }, 2000, { seed: 1, namespaces: ['default'], now: NOW });
  const bytes = pods.reduce((sum, pod) => sum + tableRowBytes(pod, 'v1.36'), 0) / pods.length;
  assert.ok(bytes >= 4900 * 0.9 && bytes <= 4900 * 1.1, `${Math.round(bytes)} bytes per row`);
});
