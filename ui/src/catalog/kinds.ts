// The built-in kinds of the sidebar and the palette, the grouping of a cluster's other kinds as custom resources,
// and the tests that decide which row actions a kind offers.
import type { KindRef } from '../bridge/types';

export interface KindEntry {
  ref: KindRef;
  label: string;
  aliases: string[];
}

export interface KindGroup {
  name: string;
  kinds: KindEntry[];
}

export interface CustomKindGroup {
  group: string;
  kinds: KindRef[];
}

type Row = [
  label: string,
  group: string,
  version: string,
  kind: string,
  plural: string,
  namespaced: boolean,
  aliases: string[],
];

const rows: [groupName: string, Row[]][] = [
  [
    'Workloads',
    [
      ['Pods', '', 'v1', 'Pod', 'pods', true, ['po', 'pod']],
      ['Deployments', 'apps', 'v1', 'Deployment', 'deployments', true, ['deploy', 'deployment']],
      ['StatefulSets', 'apps', 'v1', 'StatefulSet', 'statefulsets', true, ['sts']],
      ['DaemonSets', 'apps', 'v1', 'DaemonSet', 'daemonsets', true, ['ds']],
      ['ReplicaSets', 'apps', 'v1', 'ReplicaSet', 'replicasets', true, ['rs']],
      ['Jobs', 'batch', 'v1', 'Job', 'jobs', true, ['job']],
      ['CronJobs', 'batch', 'v1', 'CronJob', 'cronjobs', true, ['cj', 'cronjob']],
    ],
  ],
  [
    'Network',
    [
      ['Services', '', 'v1', 'Service', 'services', true, ['svc', 'service']],
      ['Ingresses', 'networking.k8s.io', 'v1', 'Ingress', 'ingresses', true, ['ing', 'ingress']],
      ['Endpoints', '', 'v1', 'Endpoints', 'endpoints', true, ['ep']],
      ['Network Policies', 'networking.k8s.io', 'v1', 'NetworkPolicy', 'networkpolicies', true, ['netpol']],
    ],
  ],
  [
    'Config',
    [
      ['ConfigMaps', '', 'v1', 'ConfigMap', 'configmaps', true, ['cm', 'configmap']],
      ['Secrets', '', 'v1', 'Secret', 'secrets', true, ['secret']],
      ['HPA', 'autoscaling', 'v2', 'HorizontalPodAutoscaler', 'horizontalpodautoscalers', true, ['hpa']],
      ['Pod Disruption Budgets', 'policy', 'v1', 'PodDisruptionBudget', 'poddisruptionbudgets', true, ['pdb']],
    ],
  ],
  [
    'Storage',
    [
      ['PVC', '', 'v1', 'PersistentVolumeClaim', 'persistentvolumeclaims', true, ['pvc']],
      ['PV', '', 'v1', 'PersistentVolume', 'persistentvolumes', false, ['pv']],
      ['Storage Classes', 'storage.k8s.io', 'v1', 'StorageClass', 'storageclasses', false, ['sc']],
    ],
  ],
  [
    'Cluster',
    [
      ['Nodes', '', 'v1', 'Node', 'nodes', false, ['no', 'node']],
      ['Namespaces', '', 'v1', 'Namespace', 'namespaces', false, ['ns', 'namespace']],
      ['Events', '', 'v1', 'Event', 'events', true, ['ev', 'event']],
      ['Service Accounts', '', 'v1', 'ServiceAccount', 'serviceaccounts', true, ['sa']],
      ['Roles', 'rbac.authorization.k8s.io', 'v1', 'Role', 'roles', true, ['role']],
      ['Role Bindings', 'rbac.authorization.k8s.io', 'v1', 'RoleBinding', 'rolebindings', true, ['rb']],
      ['Cluster Roles', 'rbac.authorization.k8s.io', 'v1', 'ClusterRole', 'clusterroles', false, ['cr']],
      [
        'Cluster Role Bindings',
        'rbac.authorization.k8s.io',
        'v1',
        'ClusterRoleBinding',
        'clusterrolebindings',
        false,
        ['crb'],
      ],
      ['CRDs', 'apiextensions.k8s.io', 'v1', 'CustomResourceDefinition', 'customresourcedefinitions', false, ['crd']],
    ],
  ],
];

export const kindCatalogue: readonly KindGroup[] = rows.map(([name, entries]) => ({
  name,
  kinds: entries.map(([label, group, version, kind, plural, namespaced, aliases]) => ({
    ref: { group, version, kind, plural, namespaced },
    label,
    aliases,
  })),
}));

// All entries in catalogue order (the palette and the label lookup).
export const catalogueKinds: readonly KindEntry[] = kindCatalogue.flatMap((group) => group.kinds);

export const defaultKind: KindRef = catalogueKinds[0].ref;

export const kindKey = (kind: Pick<KindRef, 'group' | 'kind'>) => `${kind.group}/${kind.kind}`;

const byKey = new Map(catalogueKinds.map((entry) => [kindKey(entry.ref), entry]));

export const isCatalogueKind = (kind: KindRef) => byKey.has(kindKey(kind));

export const kindLabel = (kind: KindRef) => byKey.get(kindKey(kind))?.label ?? kind.kind;

// Groups whose kinds are Kubernetes' own, not custom resources.
const builtInGroups = new Set(['apps', 'batch', 'autoscaling', 'policy']);

function isCustomKind(kind: KindRef): boolean {
  if (isCatalogueKind(kind) || kind.group === '' || kind.group.endsWith('.k8s.io')) return false;
  return !builtInGroups.has(kind.group);
}

// A cluster's other kinds, per API group in discovery order, the groups sorted by name.
export function groupCustomKinds(kinds: readonly KindRef[]): CustomKindGroup[] {
  const groups = new Map<string, KindRef[]>();
  for (const kind of kinds) {
    if (!isCustomKind(kind)) continue;
    const list = groups.get(kind.group);
    if (list) list.push(kind);
    else groups.set(kind.group, [kind]);
  }
  return [...groups.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([group, list]) => ({ group, kinds: list }));
}

export const isScalable = (kind: KindRef) =>
  kind.group === 'apps' && ['Deployment', 'StatefulSet', 'ReplicaSet'].includes(kind.kind);

export const isRestartable = (kind: KindRef) =>
  kind.group === 'apps' && ['Deployment', 'StatefulSet', 'DaemonSet'].includes(kind.kind);
