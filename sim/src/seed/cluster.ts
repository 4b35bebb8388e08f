// Seeded cluster-level and networking objects: ingresses and their classes, storage classes,
// RBAC, API services, and the example.com custom resources with their definitions.

import { CUSTOM_RESOURCE_SPECS } from '../printers/crds.js';
import { type K8sObject, type SeedContext, createdBefore, metadata, rfc3339 } from './meta.js';
import { pick, randInt } from './rng.js';

export function ingressClass(ctx: SeedContext, name: string, isDefault: boolean): K8sObject {
  return {
    apiVersion: 'networking.k8s.io/v1',
    kind: 'IngressClass',
    metadata: metadata(ctx, {
      name,
      generation: 1,
      created: createdBefore(ctx),
      annotations: isDefault ? { 'ingressclass.kubernetes.io/is-default-class': 'true' } : undefined,
    }),
    spec: { controller: name === 'nginx' ? 'k8s.io/ingress-nginx' : `example.com/${name}-ingress` },
  };
}

/** An Ingress routing hosts to a service; some have TLS, some no address yet. */
export function ingress(
  ctx: SeedContext,
  ns: string,
  name: string,
  service: string,
  className: string | undefined,
): K8sObject {
  const hosts = randInt(ctx.rng, 0, 4);
  const rules = Array.from({ length: hosts }, (_, i) => ({
    host: `${name}${i === 0 ? '' : `-${i}`}.example.com`,
    http: { paths: [{ path: '/', pathType: 'Prefix', backend: { service: { name: service, port: { number: 80 } } } }] },
  }));
  const spec: K8sObject = {};
  if (className !== undefined) spec.ingressClassName = className;
  if (hosts === 0) spec.defaultBackend = { service: { name: service, port: { number: 80 } } };
  if (hosts > 0 && ctx.rng() < 0.5) spec.tls = [{ hosts: rules.map((r) => r.host), secretName: `${name}-tls` }];
  if (hosts > 0) spec.rules = rules;
  const r = ctx.rng();
  const lb =
    r < 0.5
      ? { ingress: [{ ip: `203.0.113.${randInt(ctx.rng, 20, 99)}` }] }
      : r < 0.7
        ? { ingress: [{ hostname: 'lb.example.com' }] }
        : {};
  return {
    apiVersion: 'networking.k8s.io/v1',
    kind: 'Ingress',
    metadata: metadata(ctx, { name, namespace: ns, generation: 1, created: createdBefore(ctx) }),
    spec,
    status: { loadBalancer: lb },
  };
}

export function storageClass(ctx: SeedContext, name: string, isDefault: boolean): K8sObject {
  const waitForConsumer = name !== 'standard';
  return {
    apiVersion: 'storage.k8s.io/v1',
    kind: 'StorageClass',
    metadata: metadata(ctx, {
      name,
      created: createdBefore(ctx),
      annotations: isDefault ? { 'storageclass.kubernetes.io/is-default-class': 'true' } : undefined,
    }),
    provisioner: waitForConsumer ? `example.com/${name}-provisioner` : 'kubernetes.io/no-provisioner',
    reclaimPolicy: waitForConsumer ? 'Delete' : 'Retain',
    allowVolumeExpansion: waitForConsumer,
    volumeBindingMode: waitForConsumer ? 'WaitForFirstConsumer' : 'Immediate',
  };
}

const RULES = [
  { apiGroups: [''], resources: ['pods', 'pods/log'], verbs: ['get', 'list', 'watch'] },
  {
    apiGroups: ['apps'],
    resources: ['deployments', 'replicasets'],
    verbs: ['get', 'list', 'watch', 'update', 'patch'],
  },
  { apiGroups: [''], resources: ['configmaps', 'secrets'], verbs: ['get'] },
  { apiGroups: ['example.com'], resources: ['widgets'], verbs: ['get', 'list', 'watch'] },
];

export function role(ctx: SeedContext, ns: string | undefined, name: string): K8sObject {
  return {
    apiVersion: 'rbac.authorization.k8s.io/v1',
    kind: ns === undefined ? 'ClusterRole' : 'Role',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx) }),
    rules: RULES.slice(0, randInt(ctx.rng, 1, RULES.length)),
  };
}

const USERS = ['alice@example.com', 'bob', 'carol', 'dave@example.com'];
const GROUPS = ['ops', 'developers', 'auditors'];

/** A binding with a mix of users, groups and service accounts (sometimes none at all). */
export function binding(
  ctx: SeedContext,
  ns: string | undefined,
  name: string,
  roleRef: { kind: string; name: string },
  namespaces: string[],
): K8sObject {
  const subjects: K8sObject[] = [];
  if (ctx.rng() < 0.5)
    subjects.push({ kind: 'User', apiGroup: 'rbac.authorization.k8s.io', name: pick(ctx.rng, USERS) });
  if (ctx.rng() < 0.4)
    subjects.push({ kind: 'Group', apiGroup: 'rbac.authorization.k8s.io', name: pick(ctx.rng, GROUPS) });
  const accounts = randInt(ctx.rng, 0, 2);
  for (let i = 0; i < accounts; i++)
    subjects.push({
      kind: 'ServiceAccount',
      name: pick(ctx.rng, ['default', 'builder', 'deployer']),
      namespace: pick(ctx.rng, namespaces),
    });
  const b: K8sObject = {
    apiVersion: 'rbac.authorization.k8s.io/v1',
    kind: ns === undefined ? 'ClusterRoleBinding' : 'RoleBinding',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx) }),
  };
  if (subjects.length > 0) b.subjects = subjects;
  b.roleRef = { apiGroup: 'rbac.authorization.k8s.io', kind: roleRef.kind, name: roleRef.name };
  return b;
}

/** The APIService of a group version; the metrics one is backed by a service that is down. */
export function apiService(ctx: SeedContext, group: string, version: string): K8sObject {
  const name = `${version}.${group}`;
  const created = createdBefore(ctx);
  const remote = group === 'metrics.k8s.io';
  const spec: K8sObject = remote
    ? {
        service: { namespace: 'kube-system', name: 'metrics-server', port: 443 },
        group,
        version,
        insecureSkipTLSVerify: true,
        groupPriorityMinimum: 100,
        versionPriority: 100,
      }
    : { group, version, groupPriorityMinimum: 18000, versionPriority: 15 };
  const available = remote
    ? {
        type: 'Available',
        status: 'False',
        lastTransitionTime: rfc3339(created),
        reason: 'MissingEndpoints',
        message: 'endpoints for service/metrics-server in "kube-system" have no addresses with port name "https"',
      }
    : {
        type: 'Available',
        status: 'True',
        lastTransitionTime: rfc3339(created),
        reason: 'Local',
        message: 'Local APIServices are always available',
      };
  return {
    apiVersion: 'apiregistration.k8s.io/v1',
    kind: 'APIService',
    metadata: metadata(ctx, {
      name,
      created,
      labels: remote ? undefined : { 'kube-aggregator.kubernetes.io/automanaged': 'onstart' },
    }),
    spec,
    status: { conditions: [available] },
  };
}

export function customResourceDefinition(ctx: SeedContext, name: string): K8sObject {
  const spec = CUSTOM_RESOURCE_SPECS[name];
  const created = createdBefore(ctx);
  const time = rfc3339(created);
  return {
    apiVersion: 'apiextensions.k8s.io/v1',
    kind: 'CustomResourceDefinition',
    metadata: metadata(ctx, { name, generation: 1, created }),
    spec: structuredClone(spec),
    status: {
      conditions: [
        {
          type: 'NamesAccepted',
          status: 'True',
          lastTransitionTime: time,
          reason: 'NoConflicts',
          message: 'no conflicts found',
        },
        {
          type: 'Established',
          status: 'True',
          lastTransitionTime: time,
          reason: 'InitialNamesAccepted',
          message: 'the initial names have been accepted',
        },
      ],
      acceptedNames: spec.names,
      storedVersions: [spec.versions[0].name],
    },
  };
}

/** A Widget whose Ready condition is True, False or not yet reported (drawn unless `ready`
 *  says which of the first two it is). */
export function widget(ctx: SeedContext, ns: string, name: string, ready?: boolean): K8sObject {
  const created = createdBefore(ctx);
  const r = ready === undefined ? ctx.rng() : ready ? 0 : 0.8;
  const conditions =
    r < 0.7
      ? [
          {
            type: 'Ready',
            status: 'True',
            reason: 'Reconciled',
            message: 'all parts present',
            lastTransitionTime: rfc3339(created + 5000),
          },
        ]
      : r < 0.9
        ? [
            {
              type: 'Ready',
              status: 'False',
              reason: 'WaitingForParts',
              message: `Widget ${name} is waiting for ${randInt(ctx.rng, 1, 4)} parts`,
              lastTransitionTime: rfc3339(created + 5000),
            },
          ]
        : undefined;
  return {
    apiVersion: 'example.com/v1',
    kind: 'Widget',
    metadata: metadata(ctx, { name, namespace: ns, generation: 1, created }),
    spec: { size: randInt(ctx.rng, 1, 5), color: pick(ctx.rng, ['red', 'blue', 'green', 'yellow']) },
    ...(conditions === undefined ? {} : { status: { conditions } }),
  };
}

export function gadget(ctx: SeedContext, name: string): K8sObject {
  return {
    apiVersion: 'example.com/v1alpha1',
    kind: 'Gadget',
    metadata: metadata(ctx, { name, generation: 1, created: createdBefore(ctx) }),
    spec: { model: pick(ctx.rng, ['g1', 'g2', 'x']), serial: randInt(ctx.rng, 1000, 9999) },
  };
}
