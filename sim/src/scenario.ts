// Start-up contents of a cluster: "empty", "basic" (a few objects of every kind) or "demo" (the demo clusters with a
// realistic health mix).

import type { Cluster } from './cluster.js';
import { rfc3339 } from './json.js';
import { healthScenario } from './seed/health.js';
import { demoScenario, seedObjects, SEEDED_RESOURCES } from './seed/index.js';

export type ScenarioName = 'empty' | 'basic' | 'demo' | 'health';

export const NAMESPACES = ['default', 'kube-system', 'kube-public', 'demo', 'team-a'];
const WORKLOAD_NAMESPACES = ['demo', 'team-a', 'default'];

/** Resources seeded by the scenarios, as [group, plural]. */
export const SEEDED: [string, string][] = SEEDED_RESOURCES.filter(
  (r) => !(r.group === '' && r.plural === 'namespaces'),
).map((r) => [r.group, r.plural]);

export function seedNamespaces(c: Cluster): void {
  for (const name of NAMESPACES) putNamespace(c, name);
}

function putNamespace(c: Cluster, name: string): void {
  const ns = c.kindByResource('', 'namespaces')!;
  const created = rfc3339(new Date(c.now().getTime() - 3 * 86_400_000));
  c.store.put(ns, {
    metadata: { name, creationTimestamp: created, labels: { 'kubernetes.io/metadata.name': name } },
    spec: { finalizers: ['kubernetes'] },
    status: { phase: 'Active' },
  });
}

/**
 * Creates the namespace when it is missing. A real server holds no object in a namespace that does not exist, and
 * clients that list the namespaces to find every object rely on it.
 */
export function ensureNamespace(c: Cluster, name: string | undefined): void {
  if (!name) return;
  const ns = c.kindByResource('', 'namespaces')!;
  if (!c.store.get(ns, '', name)) putNamespace(c, name);
}

/** Seeds `count` objects of one resource; the number actually stored is returned. */
export function seed(
  c: Cluster,
  group: string,
  plural: string,
  count: number,
  seedValue: number,
  namespaces?: string[],
): number {
  const kind = c.kindByResource(group, plural);
  if (!kind) throw new Error(`unknown resource: ${group ? `${plural}.${group}` : plural}`);
  const objects = seedObjects({ group, plural }, count, {
    seed: seedValue,
    namespaces: kind.namespaced ? (namespaces ?? WORKLOAD_NAMESPACES) : [],
    now: c.now(),
  });
  for (const o of objects) {
    if (kind.namespaced) ensureNamespace(c, o.metadata.namespace);
    c.store.put(kind, o);
  }
  return objects.length;
}

/** The demo's clusters in order; a cluster asks for its contents by position. */
export const DEMO_NAMES = ['prod-eu', 'staging', 'dev'];

export function applyScenario(c: Cluster, name: ScenarioName, seedValue: number, index = 0): void {
  if (name === 'empty') return;
  if (name === 'demo') {
    const demo = demoScenario(seedValue, c.now());
    for (const { resource, objects } of demo[index % demo.length].resources) {
      const kind = c.kindByResource(resource.group, resource.plural);
      if (kind) for (const o of objects) c.store.put(kind, o);
    }
    return;
  }
  seedNamespaces(c);
  if (name === 'health') {
    const { pods, nodes, jobs } = healthScenario(c.now());
    for (const [plural, group, objects] of [
      ['pods', '', pods],
      ['nodes', '', nodes],
      ['jobs', 'batch', jobs],
    ] as const) {
      const kind = c.kindByResource(group, plural)!;
      for (const o of objects) c.store.put(kind, o);
    }
    return;
  }
  SEEDED.forEach(([group, plural], i) => seed(c, group, plural, 4, seedValue + i));
}
