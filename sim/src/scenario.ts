// Start-up contents of a cluster: "empty", "basic" (a few objects of every kind) or "demo" (a few hundred of every
// kind with a realistic health mix).

import type { Cluster } from './cluster.js';
import { rfc3339 } from './json.js';
import { seedObjects } from './seed-standin.js';

export type ScenarioName = 'empty' | 'basic' | 'demo';

export const NAMESPACES = ['default', 'kube-system', 'kube-public', 'demo', 'team-a'];
const WORKLOAD_NAMESPACES = ['demo', 'team-a', 'default'];

/** Resources seeded by the scenarios, as group/plural. */
export const SEEDED: [string, string][] = [
  ['', 'nodes'], ['', 'pods'], ['', 'services'], ['', 'endpoints'], ['', 'configmaps'], ['', 'secrets'],
  ['', 'serviceaccounts'], ['', 'persistentvolumes'], ['', 'persistentvolumeclaims'], ['', 'events'],
  ['events.k8s.io', 'events'], ['discovery.k8s.io', 'endpointslices'], ['apps', 'deployments'], ['apps', 'replicasets'],
  ['apps', 'statefulsets'], ['apps', 'daemonsets'], ['apps', 'controllerrevisions'], ['batch', 'jobs'],
  ['batch', 'cronjobs'], ['autoscaling', 'horizontalpodautoscalers'], ['networking.k8s.io', 'ingresses'],
  ['networking.k8s.io', 'ingressclasses'], ['storage.k8s.io', 'storageclasses'], ['rbac.authorization.k8s.io', 'roles'],
  ['rbac.authorization.k8s.io', 'rolebindings'], ['rbac.authorization.k8s.io', 'clusterroles'],
  ['rbac.authorization.k8s.io', 'clusterrolebindings'], ['coordination.k8s.io', 'leases'],
  ['apiregistration.k8s.io', 'apiservices'], ['apiextensions.k8s.io', 'customresourcedefinitions'],
  ['example.com', 'widgets'], ['example.com', 'gadgets'],
];

export function seedNamespaces(c: Cluster): void {
  const ns = c.kindByResource('', 'namespaces')!;
  const created = rfc3339(new Date(c.now().getTime() - 3 * 86_400_000));
  for (const name of NAMESPACES) {
    c.store.put(ns, {
      metadata: { name, creationTimestamp: created, labels: { 'kubernetes.io/metadata.name': name } },
      spec: { finalizers: ['kubernetes'] },
      status: { phase: 'Active' },
    });
  }
}

/** Seeds `count` objects of one resource; the number actually stored is returned. */
export function seed(c: Cluster, group: string, plural: string, count: number, seedValue: number, namespaces?: string[]): number {
  const kind = c.kindByResource(group, plural);
  if (!kind) throw new Error(`unknown resource: ${group ? `${plural}.${group}` : plural}`);
  const objects = seedObjects({ group, plural }, count, {
    seed: seedValue,
    namespaces: kind.namespaced ? (namespaces ?? WORKLOAD_NAMESPACES) : [],
    now: c.now(),
  });
  for (const o of objects) c.store.put(kind, o);
  return objects.length;
}

export function applyScenario(c: Cluster, name: ScenarioName, seedValue: number): void {
  if (name === 'empty') return;
  seedNamespaces(c);
  const count = name === 'demo' ? 200 : 4;
  SEEDED.forEach(([group, plural], i) => seed(c, group, plural, plural === 'nodes' ? Math.min(count, 12) : count, seedValue + i));
}
