// Deterministic, realistic objects for the simulator: N objects of one kind for tests and
// benchmarks, a whole demo cluster set, and single realistic changes for churn.
//
// Objects come as a GET answers them (with apiVersion and kind); the store assigns
// resourceVersion. Large members that many objects share (container specs, volumes,
// tolerations, managedFields trees) are frozen: copy an object (structuredClone) before
// changing it in place; churnStep does so itself.

import {
  apiService,
  binding,
  customResourceDefinition,
  gadget,
  ingress,
  ingressClass,
  role,
  storageClass,
  widget,
} from './cluster.js';
import {
  asCoreEvent,
  asEventsV1,
  configMap,
  coreEvent,
  endpointsFor,
  lease,
  namespace,
  node,
  persistentVolume,
  persistentVolumeClaim,
  secret,
  service,
  serviceAccount,
  seriesEvent,
  type EventInput,
  type NodeHealth,
  type ServiceType,
  type VolumePhase,
} from './core.js';
import { type K8sObject, type ResourceRef, type SeedContext, rfc3339 } from './meta.js';
import { type Rng, makeRng, pick, randInt, subSeed, weighted } from './rng.js';
import {
  type JobOutcome,
  autoscaler,
  cronJob,
  daemonSetBundle,
  deploymentBundle,
  jobBundle,
  statefulSetBundle,
  workloadName,
} from './workloads.js';

export type { K8sObject, ResourceRef } from './meta.js';
export { makeRng, type Rng } from './rng.js';
// One stored event is served through both event APIs; these convert between the two forms.
export { asCoreEvent, asEventsV1 } from './core.js';

export interface SeedOptions {
  seed: number;
  /** Namespaces namespaced objects are spread over (round robin); "default" when empty. */
  namespaces: string[];
  now: Date;
}

/** The kinds seedObjects and demoScenario produce, as {group, plural}. */
export const SEEDED_RESOURCES: ResourceRef[] = [
  { group: '', plural: 'pods' },
  { group: '', plural: 'nodes' },
  { group: '', plural: 'namespaces' },
  { group: '', plural: 'services' },
  { group: '', plural: 'endpoints' },
  { group: 'discovery.k8s.io', plural: 'endpointslices' },
  { group: '', plural: 'configmaps' },
  { group: '', plural: 'secrets' },
  { group: '', plural: 'serviceaccounts' },
  { group: '', plural: 'persistentvolumes' },
  { group: '', plural: 'persistentvolumeclaims' },
  { group: '', plural: 'events' },
  { group: 'events.k8s.io', plural: 'events' },
  { group: 'apps', plural: 'deployments' },
  { group: 'apps', plural: 'replicasets' },
  { group: 'apps', plural: 'statefulsets' },
  { group: 'apps', plural: 'daemonsets' },
  { group: 'apps', plural: 'controllerrevisions' },
  { group: 'batch', plural: 'jobs' },
  { group: 'batch', plural: 'cronjobs' },
  { group: 'autoscaling', plural: 'horizontalpodautoscalers' },
  { group: 'networking.k8s.io', plural: 'ingresses' },
  { group: 'networking.k8s.io', plural: 'ingressclasses' },
  { group: 'storage.k8s.io', plural: 'storageclasses' },
  { group: 'rbac.authorization.k8s.io', plural: 'roles' },
  { group: 'rbac.authorization.k8s.io', plural: 'rolebindings' },
  { group: 'rbac.authorization.k8s.io', plural: 'clusterroles' },
  { group: 'rbac.authorization.k8s.io', plural: 'clusterrolebindings' },
  { group: 'coordination.k8s.io', plural: 'leases' },
  { group: 'apiregistration.k8s.io', plural: 'apiservices' },
  { group: 'apiextensions.k8s.io', plural: 'customresourcedefinitions' },
  { group: 'example.com', plural: 'widgets' },
  { group: 'example.com', plural: 'gadgets' },
];

/** Node names: the control plane first, then workers. */
export function nodeName(index: number): string {
  return index === 0 ? 'cp-1' : `worker-${index}`;
}

const NODE_HEALTH: Record<NodeHealth, number> = { ready: 85, notReady: 5, unknown: 3, cordoned: 7 };
const SERVICE_TYPES: Record<ServiceType, number> = {
  ClusterIP: 55,
  NodePort: 12,
  LoadBalancer: 12,
  LoadBalancerPending: 6,
  Headless: 10,
  ExternalName: 5,
};
const VOLUME_PHASES: Record<VolumePhase, number> = { Bound: 75, Available: 12, Released: 10, Failed: 3 };
const JOB_OUTCOMES: Record<JobOutcome, number> = { complete: 70, failed: 15, running: 15 };

type Generator = (ctx: SeedContext, count: number) => K8sObject[];

function ns(ctx: SeedContext, i: number): string {
  return ctx.namespaces[i % ctx.namespaces.length];
}

/** Repeats `make` with a running index until `count` objects exist. */
function collect(count: number, make: (i: number) => K8sObject[]): K8sObject[] {
  const out: K8sObject[] = [];
  for (let i = 0; out.length < count; i++) {
    const batch = make(i);
    if (batch.length === 0) throw new Error('seed generator made no object');
    for (const o of batch) {
      if (out.length < count) out.push(o);
    }
  }
  return out;
}

/** A name unique within its namespace for the i-th object spread round robin. */
function nth(ctx: SeedContext, i: number, suffix: string): string {
  const base = workloadName(Math.floor(i / ctx.namespaces.length));
  return suffix === '' ? base : `${base}-${suffix}`;
}

function eventFor(
  ctx: SeedContext,
  i: number,
  pod: { name: string; uid: string; namespace: string },
  node: string,
): EventInput {
  const last = ctx.now - randInt(ctx.rng, 1, 7200) * 1000;
  const first = last - randInt(ctx.rng, 0, 3 * 86400) * 1000;
  const involved = {
    kind: 'Pod',
    name: pod.name,
    uid: pod.uid,
    apiVersion: 'v1',
    fieldPath: `spec.containers{${pod.name.split('-')[0]}}`,
  };
  const kinds: EventInput[] = [
    {
      namespace: pod.namespace,
      involved,
      type: 'Warning',
      reason: 'BackOff',
      message: `Back-off restarting failed container ${pod.name.split('-')[0]} in pod ${pod.name}_${pod.namespace}(${pod.uid})`,
      component: 'kubelet',
      host: node,
      count: randInt(ctx.rng, 2, 400),
      first,
      last,
    },
    {
      namespace: pod.namespace,
      involved,
      type: 'Warning',
      reason: 'Unhealthy',
      message: 'Readiness probe failed: HTTP probe failed with statuscode: 503',
      component: 'kubelet',
      host: node,
      count: randInt(ctx.rng, 1, 60),
      first,
      last,
    },
    {
      namespace: pod.namespace,
      involved,
      type: 'Normal',
      reason: 'Pulled',
      message: 'Container image "nginx:1.25.3" already present on machine',
      component: 'kubelet',
      host: node,
      count: randInt(ctx.rng, 1, 8),
      first,
      last,
    },
    {
      namespace: pod.namespace,
      involved: { ...involved, fieldPath: undefined },
      type: 'Normal',
      reason: 'Scheduled',
      message: `Successfully assigned ${pod.namespace}/${pod.name} to ${node}`,
      component: 'default-scheduler',
      count: 1,
      first: last,
      last,
    },
    {
      namespace: pod.namespace,
      involved: { ...involved, fieldPath: undefined },
      type: 'Warning',
      reason: 'FailedScheduling',
      message: '0/6 nodes are available: 1 node(s) were unschedulable, 5 Insufficient cpu.',
      component: 'default-scheduler',
      count: randInt(ctx.rng, 1, 30),
      first,
      last,
    },
  ];
  return kinds[i % kinds.length];
}

function fakePod(ctx: SeedContext, i: number): { name: string; uid: string; namespace: string } {
  return {
    name: `${nth(ctx, i, '')}-${randInt(ctx.rng, 100000, 999999).toString(36)}`,
    uid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    namespace: ns(ctx, i),
  };
}

const GENERATORS: Record<string, Generator> = {
  // Mostly pods of Deployments, every fifteenth workload a Job.
  '/pods': (ctx, count) =>
    collect(count, (i) =>
      i % 15 === 14
        ? jobBundle(ctx, ns(ctx, i), nth(ctx, i, 'job'), weighted(ctx.rng, JOB_OUTCOMES)).pods
        : deploymentBundle(ctx, ns(ctx, i), nth(ctx, i, ''), randInt(ctx.rng, 1, 8)).pods,
    ),
  '/nodes': (ctx, count) =>
    collect(count, (i) => [node(ctx, nodeName(i), i, i === 0 ? 'ready' : weighted(ctx.rng, NODE_HEALTH), 'v1.32.4')]),
  '/namespaces': (ctx, count) =>
    collect(count, (i) => [
      namespace(
        ctx,
        i < ctx.namespaces.length ? ctx.namespaces[i] : `ns-${i}`,
        i >= ctx.namespaces.length && ctx.rng() < 0.03,
      ),
    ]),
  '/services': (ctx, count) =>
    collect(count, (i) => [
      service(ctx, ns(ctx, i), nth(ctx, i, ''), nth(ctx, i, ''), weighted(ctx.rng, SERVICE_TYPES), 80, 8080),
    ]),
  '/endpoints': (ctx, count) => collect(count, (i) => [servedEndpoints(ctx, i).endpoints]),
  'discovery.k8s.io/endpointslices': (ctx, count) => collect(count, (i) => [servedEndpoints(ctx, i).slice]),
  '/configmaps': (ctx, count) => collect(count, (i) => [configMap(ctx, ns(ctx, i), nth(ctx, i, 'config'))]),
  '/secrets': (ctx, count) => collect(count, (i) => [secret(ctx, ns(ctx, i), nth(ctx, i, 'credentials'))]),
  '/serviceaccounts': (ctx, count) =>
    collect(count, (i) => [
      serviceAccount(ctx, ns(ctx, i), nth(ctx, i, ''), i % 5 === 0 ? [`${nth(ctx, i, '')}-token`] : []),
    ]),
  '/persistentvolumes': (ctx, count) =>
    collect(count, (i) => {
      const phase = weighted(ctx.rng, VOLUME_PHASES);
      const claim =
        phase === 'Bound' || phase === 'Released'
          ? { namespace: ns(ctx, i), name: `data-${nth(ctx, i, '')}`, uid: fakePod(ctx, i).uid }
          : undefined;
      return [persistentVolume(ctx, `pv-${String(i).padStart(5, '0')}`, phase, 'standard', claim)];
    }),
  '/persistentvolumeclaims': (ctx, count) =>
    collect(count, (i) => [
      persistentVolumeClaim(
        ctx,
        ns(ctx, i),
        `data-${nth(ctx, i, '')}`,
        pick(ctx.rng, ['standard', 'fast']),
        ctx.rng() < 0.8 ? `pv-${String(i).padStart(5, '0')}` : undefined,
      ),
    ]),
  '/events': (ctx, count) =>
    collect(count, (i) => [coreEvent(ctx, eventFor(ctx, i, fakePod(ctx, i), pick(ctx.rng, ctx.nodes)))]),
  'events.k8s.io/events': (ctx, count) =>
    collect(count, (i) => [seriesEvent(ctx, eventFor(ctx, i, fakePod(ctx, i), pick(ctx.rng, ctx.nodes)))]),
  'apps/deployments': (ctx, count) =>
    collect(count, (i) => [deploymentBundle(ctx, ns(ctx, i), nth(ctx, i, ''), randInt(ctx.rng, 0, 6)).deployment]),
  'apps/replicasets': (ctx, count) =>
    collect(count, (i) => deploymentBundle(ctx, ns(ctx, i), nth(ctx, i, ''), randInt(ctx.rng, 1, 6)).replicaSets),
  'apps/statefulsets': (ctx, count) =>
    collect(count, (i) => [
      statefulSetBundle(ctx, ns(ctx, i), nth(ctx, i, 'db'), randInt(ctx.rng, 1, 3), 'standard').statefulSet,
    ]),
  'apps/daemonsets': (ctx, count) =>
    collect(count, (i) => [daemonSetBundle(ctx, ns(ctx, i), nth(ctx, i, 'agent'), nodesFor(ctx)).daemonSet]),
  'apps/controllerrevisions': (ctx, count) =>
    collect(count, (i) => [statefulSetBundle(ctx, ns(ctx, i), nth(ctx, i, 'db'), 1, 'standard').controllerRevision]),
  'batch/jobs': (ctx, count) =>
    collect(count, (i) => [jobBundle(ctx, ns(ctx, i), nth(ctx, i, 'job'), weighted(ctx.rng, JOB_OUTCOMES)).job]),
  'batch/cronjobs': (ctx, count) => collect(count, (i) => [cronJob(ctx, ns(ctx, i), nth(ctx, i, 'cron'))]),
  'autoscaling/horizontalpodautoscalers': (ctx, count) =>
    collect(count, (i) => [
      autoscaler(ctx, deploymentBundle(ctx, ns(ctx, i), nth(ctx, i, ''), randInt(ctx.rng, 1, 5)).deployment),
    ]),
  'networking.k8s.io/ingresses': (ctx, count) =>
    collect(count, (i) => [
      ingress(ctx, ns(ctx, i), nth(ctx, i, ''), nth(ctx, i, ''), ctx.rng() < 0.8 ? 'nginx' : undefined),
    ]),
  'networking.k8s.io/ingressclasses': (ctx, count) =>
    collect(count, (i) => [ingressClass(ctx, i === 0 ? 'nginx' : `class-${i}`, i === 0)]),
  'storage.k8s.io/storageclasses': (ctx, count) =>
    collect(count, (i) => [storageClass(ctx, i === 0 ? 'standard' : i === 1 ? 'fast' : `class-${i}`, i === 0)]),
  'rbac.authorization.k8s.io/roles': (ctx, count) =>
    collect(count, (i) => [role(ctx, ns(ctx, i), nth(ctx, i, 'reader'))]),
  'rbac.authorization.k8s.io/rolebindings': (ctx, count) =>
    collect(count, (i) => [
      binding(
        ctx,
        ns(ctx, i),
        nth(ctx, i, 'readers'),
        i % 2 ? { kind: 'Role', name: nth(ctx, i, 'reader') } : { kind: 'ClusterRole', name: 'view' },
        ctx.namespaces,
      ),
    ]),
  'rbac.authorization.k8s.io/clusterroles': (ctx, count) =>
    collect(count, (i) => [role(ctx, undefined, `${workloadName(i)}-reader`)]),
  'rbac.authorization.k8s.io/clusterrolebindings': (ctx, count) =>
    collect(count, (i) => [
      binding(
        ctx,
        undefined,
        `${workloadName(i)}-readers`,
        { kind: 'ClusterRole', name: `${workloadName(i)}-reader` },
        ctx.namespaces,
      ),
    ]),
  'coordination.k8s.io/leases': (ctx, count) =>
    collect(count, (i) => [lease(ctx, 'kube-node-lease', nodeName(i), nodeName(i))]),
  'apiregistration.k8s.io/apiservices': (ctx, count) =>
    collect(count, (i) => [
      apiService(ctx, i === 0 ? 'metrics.k8s.io' : `group-${i}.example.com`, i === 0 ? 'v1beta1' : 'v1'),
    ]),
  'apiextensions.k8s.io/customresourcedefinitions': (ctx, count) =>
    ['widgets.example.com', 'gadgets.example.com'].slice(0, count).map((name) => customResourceDefinition(ctx, name)),
  'example.com/widgets': (ctx, count) => collect(count, (i) => [widget(ctx, ns(ctx, i), nth(ctx, i, 'widget'))]),
  'example.com/gadgets': (ctx, count) => collect(count, (i) => [gadget(ctx, `gadget-${i}`)]),
};

function nodesFor(ctx: SeedContext): K8sObject[] {
  return ctx.nodes.map((name, i) => node(ctx, name, i + 1, i === 2 ? 'notReady' : 'ready', 'v1.32.4'));
}

function servedEndpoints(ctx: SeedContext, i: number): { endpoints: K8sObject; slice: K8sObject } {
  const name = nth(ctx, i, '');
  const bundle = deploymentBundle(ctx, ns(ctx, i), name, randInt(ctx.rng, 0, 6));
  const svc = service(ctx, ns(ctx, i), name, name, 'ClusterIP', 80, 8080);
  return endpointsFor(ctx, svc, bundle.pods);
}

function contextFor(resourceKey: string, count: number, opts: SeedOptions): SeedContext {
  // About thirty pods a node, and no more nodes than the address plan keeps apart.
  const workers = Math.min(3000, Math.max(3, Math.ceil(count / 30)));
  return {
    rng: makeRng(subSeed(opts.seed, resourceKey)),
    now: opts.now.getTime(),
    namespaces: opts.namespaces.length > 0 ? opts.namespaces : ['default'],
    nodes: Array.from({ length: workers }, (_, i) => nodeName(i + 1)),
  };
}

/**
 * `count` objects of one kind, the same for the same seed. Namespaced objects are spread over
 * opts.namespaces; pods belong to ReplicaSets and show the seed's health mix. Returns an
 * empty list for a resource this module does not seed.
 */
export function seedObjects(resource: ResourceRef, count: number, opts: SeedOptions): K8sObject[] {
  const key = `${resource.group}/${resource.plural}`;
  const generate = GENERATORS[key];
  if (generate === undefined || count <= 0) return [];
  return generate(contextFor(key, count, opts), count);
}

// --- The demo: a few clusters with every kind and a realistic health mix ---

export interface SeededResource {
  resource: ResourceRef;
  objects: K8sObject[];
}

export interface DemoCluster {
  name: string;
  resources: SeededResource[];
}

interface ClusterPlan {
  name: string;
  workers: number;
  appNamespaces: string[];
  appsPerNamespace: number;
  maxReplicas: number;
}

const DEMO_CLUSTERS: ClusterPlan[] = [
  {
    name: 'prod-eu',
    workers: 5,
    appNamespaces: ['shop', 'payments', 'monitoring'],
    appsPerNamespace: 5,
    maxReplicas: 4,
  },
  { name: 'staging', workers: 3, appNamespaces: ['shop', 'payments'], appsPerNamespace: 4, maxReplicas: 2 },
  { name: 'dev', workers: 2, appNamespaces: ['sandbox'], appsPerNamespace: 3, maxReplicas: 2 },
];

const SYSTEM_NAMESPACES = ['default', 'kube-system', 'kube-public', 'kube-node-lease'];

const LOCAL_API_GROUPS = [
  '',
  'apps',
  'batch',
  'autoscaling',
  'networking.k8s.io',
  'storage.k8s.io',
  'rbac.authorization.k8s.io',
  'coordination.k8s.io',
  'discovery.k8s.io',
  'events.k8s.io',
  'apiextensions.k8s.io',
  'example.com',
];

/** The objects of one demo cluster, grouped by resource. */
function demoCluster(plan: ClusterPlan, seed: number, now: Date): DemoCluster {
  const rng = makeRng(subSeed(seed, plan.name));
  const namespaces = [...SYSTEM_NAMESPACES, ...plan.appNamespaces];
  const ctx: SeedContext = { rng, now: now.getTime(), namespaces: plan.appNamespaces, nodes: [] };
  const out = new Map<string, K8sObject[]>(SEEDED_RESOURCES.map((r) => [`${r.group}/${r.plural}`, []]));
  const add = (key: string, ...objects: K8sObject[]) => out.get(key)!.push(...objects);

  // Nodes: worker-3 not ready, worker-4 cordoned, the last one of a big cluster unreachable.
  const nodes = Array.from({ length: plan.workers + 1 }, (_, i) => {
    const health: NodeHealth = i === 3 ? 'notReady' : i === 4 ? 'cordoned' : i === 5 ? 'unknown' : 'ready';
    return node(ctx, nodeName(i), i, health, 'v1.32.4');
  });
  add('/nodes', ...nodes);
  const workers = nodes.slice(1);
  ctx.nodes = workers
    .filter((n) => n.status.conditions.some((c: K8sObject) => c.type === 'Ready' && c.status === 'True'))
    .map((n) => n.metadata.name);
  for (const n of nodes)
    add('coordination.k8s.io/leases', lease(ctx, 'kube-node-lease', n.metadata.name, n.metadata.name));

  add('/namespaces', ...namespaces.map((name) => namespace(ctx, name)));
  if (plan.name === 'prod-eu') {
    add('/namespaces', namespace(ctx, 'doomed', true));
    const hold = configMap(ctx, 'doomed', 'hold');
    hold.metadata.finalizers = ['example.com/hold'];
    add('/configmaps', hold);
  }
  add('storage.k8s.io/storageclasses', storageClass(ctx, 'standard', true), storageClass(ctx, 'fast', false));
  add('networking.k8s.io/ingressclasses', ingressClass(ctx, 'nginx', true));
  add(
    'apiextensions.k8s.io/customresourcedefinitions',
    customResourceDefinition(ctx, 'widgets.example.com'),
    customResourceDefinition(ctx, 'gadgets.example.com'),
  );
  add(
    'apiregistration.k8s.io/apiservices',
    ...LOCAL_API_GROUPS.map((g) => apiService(ctx, g, 'v1')),
    apiService(ctx, 'metrics.k8s.io', 'v1beta1'),
  );
  for (const name of ['cluster-admin', 'admin', 'edit', 'view'])
    add('rbac.authorization.k8s.io/clusterroles', role(ctx, undefined, name));
  add(
    'rbac.authorization.k8s.io/clusterrolebindings',
    binding(ctx, undefined, 'ops-admins', { kind: 'ClusterRole', name: 'cluster-admin' }, namespaces),
  );
  add(
    'rbac.authorization.k8s.io/clusterrolebindings',
    binding(ctx, undefined, 'prometheus-view', { kind: 'ClusterRole', name: 'view' }, namespaces),
  );
  add('example.com/gadgets', gadget(ctx, 'gizmo'), gadget(ctx, 'doohickey'));

  const agent = daemonSetBundle(ctx, 'kube-system', 'node-agent', workers);
  add('apps/daemonsets', agent.daemonSet);
  add('apps/controllerrevisions', agent.controllerRevision);
  add('/pods', ...agent.pods);

  for (const nsName of namespaces) {
    add('/configmaps', configMap(ctx, nsName, 'kube-root-ca.crt'));
    add('/serviceaccounts', serviceAccount(ctx, nsName, 'default'));
  }
  add('/services', service(ctx, 'default', 'kubernetes', undefined, 'ClusterIP', 443, 6443));

  let pvIndex = 0;
  plan.appNamespaces.forEach((nsName, nsIndex) => {
    for (let a = 0; a < plan.appsPerNamespace; a++) {
      const app = workloadName(nsIndex * plan.appsPerNamespace + a);
      const replicas = randInt(rng, 1, plan.maxReplicas);
      const bundle = deploymentBundle(ctx, nsName, app, replicas);
      add('apps/deployments', bundle.deployment);
      add('apps/replicasets', ...bundle.replicaSets);
      add('/pods', ...bundle.pods);
      // The first namespace shows every service type, including a load balancer still pending.
      const type: ServiceType =
        nsIndex === 0
          ? (['ClusterIP', 'NodePort', 'LoadBalancer', 'LoadBalancerPending', 'Headless'] as ServiceType[])[a % 5]
          : 'ClusterIP';
      const svc = service(
        ctx,
        nsName,
        app,
        app,
        type,
        80,
        bundle.pods[0]?.spec.containers[0].ports?.[0]?.containerPort ?? 8080,
      );
      add('/services', svc);
      const eps = endpointsFor(ctx, svc, type === 'LoadBalancerPending' ? [] : bundle.pods);
      add('/endpoints', eps.endpoints);
      add('discovery.k8s.io/endpointslices', eps.slice);
      add('/configmaps', configMap(ctx, nsName, `${app}-config`));
      add('/secrets', secret(ctx, nsName, `${app}-credentials`));
      if (a < 2) add('autoscaling/horizontalpodautoscalers', autoscaler(ctx, bundle.deployment));
      for (const pod of bundle.pods) add('/events', ...podEvents(ctx, pod));
    }
    const db = statefulSetBundle(ctx, nsName, 'db', 2, 'standard');
    add('apps/statefulsets', db.statefulSet);
    add('apps/controllerrevisions', db.controllerRevision);
    add('/pods', ...db.pods);
    add('/persistentvolumeclaims', ...db.claims);
    for (const claim of db.claims) {
      const pv = persistentVolume(ctx, claim.spec.volumeName, 'Bound', 'standard', {
        namespace: nsName,
        name: claim.metadata.name,
        uid: claim.metadata.uid,
      });
      pv.spec.capacity = { storage: claim.status.capacity.storage };
      add('/persistentvolumes', pv);
    }
    add('/persistentvolumeclaims', persistentVolumeClaim(ctx, nsName, 'scratch', 'fast'));
    add(
      '/persistentvolumes',
      persistentVolume(
        ctx,
        `pv-spare-${pvIndex++}`,
        nsIndex === 0 ? 'Available' : 'Released',
        'standard',
        nsIndex === 0
          ? undefined
          : {
              namespace: nsName,
              name: 'old-claim',
              uid: `00000000-0000-4000-8000-${String(pvIndex).padStart(12, '0')}`,
            },
      ),
    );

    const outcomes: JobOutcome[] = ['complete', 'failed', 'running'];
    for (const outcome of outcomes) {
      const job = jobBundle(
        ctx,
        nsName,
        `${outcome === 'complete' ? 'backup' : outcome === 'failed' ? 'migrate' : 'report'}-${nsName}`,
        outcome,
      );
      add('batch/jobs', job.job);
      add('/pods', ...job.pods);
    }
    add('batch/cronjobs', cronJob(ctx, nsName, 'nightly-backup'), cronJob(ctx, nsName, 'cleanup'));
    add(
      'networking.k8s.io/ingresses',
      ingress(ctx, nsName, 'web', workloadName(nsIndex * plan.appsPerNamespace), nsIndex === 0 ? 'nginx' : undefined),
    );
    add(
      '/serviceaccounts',
      serviceAccount(ctx, nsName, 'builder', [`builder-token`]),
      serviceAccount(ctx, nsName, 'deployer'),
    );
    add('rbac.authorization.k8s.io/roles', role(ctx, nsName, 'pod-reader'));
    add(
      'rbac.authorization.k8s.io/rolebindings',
      binding(ctx, nsName, 'pod-readers', { kind: 'Role', name: 'pod-reader' }, namespaces),
    );
    add(
      'rbac.authorization.k8s.io/rolebindings',
      binding(ctx, nsName, `${nsName}-editors`, { kind: 'ClusterRole', name: 'edit' }, namespaces),
    );
    for (const w of ['sprocket', 'cog']) {
      const wg = widget(ctx, nsName, w, w === 'sprocket');
      add('example.com/widgets', wg);
      if (wg.status?.conditions?.[0].status === 'False') {
        const t = ctx.now - randInt(rng, 10, 600) * 1000;
        add(
          'events.k8s.io/events',
          seriesEvent(ctx, {
            namespace: nsName,
            involved: { kind: 'Widget', name: w, uid: wg.metadata.uid, apiVersion: 'example.com/v1' },
            type: 'Warning',
            reason: 'WaitingForParts',
            message: wg.status.conditions[0].message,
            component: 'example.com/widget-controller',
            count: randInt(rng, 2, 12),
            first: t - 600000,
            last: t,
          }),
        );
      }
    }
  });
  for (const n of nodes.filter((x) =>
    x.status.conditions.some((c: K8sObject) => c.type === 'Ready' && c.status !== 'True'),
  )) {
    const t = ctx.now - randInt(rng, 60, 3600) * 1000;
    add(
      '/events',
      coreEvent(ctx, {
        namespace: 'default',
        involved: { kind: 'Node', name: n.metadata.name, uid: n.metadata.uid, apiVersion: 'v1', namespace: '' },
        type: 'Normal',
        reason: 'NodeNotReady',
        message: `Node ${n.metadata.name} status is now: NodeNotReady`,
        component: 'node-controller',
        count: 1,
        first: t,
        last: t,
      }),
    );
  }

  // One set of events, served through both event APIs.
  const coreEvents = out.get('/events')!;
  const v1Events = out.get('events.k8s.io/events')!;
  out.set('/events', [...coreEvents, ...v1Events.map(asCoreEvent)]);
  out.set('events.k8s.io/events', [...coreEvents.map(asEventsV1), ...v1Events]);

  return {
    name: plan.name,
    resources: SEEDED_RESOURCES.map((resource) => ({
      resource,
      objects: out.get(`${resource.group}/${resource.plural}`)!,
    })),
  };
}

/** Events a pod's state would have caused: scheduling, back-off, failed pulls. */
function podEvents(ctx: SeedContext, pod: K8sObject): K8sObject[] {
  const m = pod.metadata;
  const waiting = pod.status.containerStatuses?.[0]?.state?.waiting?.reason as string | undefined;
  const container = pod.spec.containers[0];
  const involved = {
    kind: 'Pod',
    name: m.name,
    uid: m.uid,
    apiVersion: 'v1',
    fieldPath: `spec.containers{${container.name}}`,
  };
  const last = ctx.now - randInt(ctx.rng, 5, 600) * 1000;
  const first = Date.parse(m.creationTimestamp);
  const events: K8sObject[] = [];
  if (pod.spec.nodeName !== undefined) {
    events.push(
      coreEvent(ctx, {
        namespace: m.namespace,
        involved: { ...involved, fieldPath: undefined },
        type: 'Normal',
        reason: 'Scheduled',
        message: `Successfully assigned ${m.namespace}/${m.name} to ${pod.spec.nodeName}`,
        component: 'default-scheduler',
        count: 1,
        first,
        last: first,
      }),
    );
  } else {
    events.push(
      coreEvent(ctx, {
        namespace: m.namespace,
        involved: { ...involved, fieldPath: undefined },
        type: 'Warning',
        reason: 'FailedScheduling',
        message: pod.status.conditions[0].message,
        component: 'default-scheduler',
        count: randInt(ctx.rng, 1, 40),
        first,
        last,
      }),
    );
  }
  if (waiting === 'CrashLoopBackOff') {
    events.push(
      coreEvent(ctx, {
        namespace: m.namespace,
        involved,
        type: 'Warning',
        reason: 'BackOff',
        message: `Back-off restarting failed container ${container.name} in pod ${m.name}_${m.namespace}(${m.uid})`,
        component: 'kubelet',
        host: pod.spec.nodeName,
        count: randInt(ctx.rng, 5, 300),
        first,
        last,
      }),
    );
  }
  if (waiting === 'ImagePullBackOff' || waiting === 'ErrImagePull') {
    events.push(
      coreEvent(ctx, {
        namespace: m.namespace,
        involved,
        type: 'Warning',
        reason: 'Failed',
        message: `Failed to pull image "${container.image}": rpc error: code = NotFound desc = failed to pull and unpack image "${container.image}": not found`,
        component: 'kubelet',
        host: pod.spec.nodeName,
        count: randInt(ctx.rng, 1, 20),
        first,
        last,
      }),
    );
  }
  return events;
}

/**
 * The demo: three clusters (prod-eu, staging, dev) of a few hundred objects each, with every
 * seeded kind and a realistic health mix: crash-looping, pending, completed and failing pods,
 * a NotReady and a cordoned node, a failed job, a LoadBalancer service still pending.
 */
export function demoScenario(seed: number, now: Date = new Date()): DemoCluster[] {
  return DEMO_CLUSTERS.map((plan) => demoCluster(plan, seed, now));
}

// --- Churn: one realistic change at a time ---

function setCondition(conditions: K8sObject[] | undefined, type: string, status: string, time: string): void {
  const c = conditions?.find((x) => x.type === type);
  if (c !== undefined && c.status !== status) {
    c.status = status;
    c.lastTransitionTime = time;
    if (status === 'True') {
      delete c.reason;
      delete c.message;
    }
  }
}

function churnPod(pod: K8sObject, rng: Rng, now: number): boolean {
  const cs = pod.status?.containerStatuses?.[0];
  if (cs === undefined || pod.metadata.deletionTimestamp !== undefined) return false;
  const time = rfc3339(now);
  const terminated = (reason: string, exitCode: number) => ({
    terminated: {
      exitCode,
      reason,
      startedAt: cs.state.running?.startedAt ?? time,
      finishedAt: rfc3339(now - 1000),
      containerID: cs.containerID ?? 'containerd://0',
    },
  });
  const waiting = cs.state.waiting?.reason;
  const r = rng();
  if (waiting === 'CrashLoopBackOff') {
    if (r < 0.6) {
      cs.restartCount += 1;
      cs.lastState = terminated('Error', 1);
    } else {
      cs.state = { running: { startedAt: time } };
      cs.ready = true;
      cs.started = true;
      setCondition(pod.status.conditions, 'ContainersReady', 'True', time);
      setCondition(pod.status.conditions, 'Ready', 'True', time);
    }
    return true;
  }
  if (cs.state.running !== undefined) {
    cs.restartCount += 1;
    cs.lastState = terminated(r < 0.5 ? 'OOMKilled' : 'Error', r < 0.5 ? 137 : 1);
    if (r < 0.7) {
      cs.state = { running: { startedAt: time } };
    } else {
      cs.state = {
        waiting: { reason: 'CrashLoopBackOff', message: `back-off 10s restarting failed container=${cs.name}` },
      };
      cs.ready = false;
      cs.started = false;
      setCondition(pod.status.conditions, 'ContainersReady', 'False', time);
      setCondition(pod.status.conditions, 'Ready', 'False', time);
    }
    return true;
  }
  return false;
}

function churnReplicas(o: K8sObject, rng: Rng): boolean {
  if (typeof o.spec?.replicas !== 'number') return false;
  const replicas = Math.max(0, o.spec.replicas + (rng() < 0.5 && o.spec.replicas > 0 ? -1 : 1));
  o.spec.replicas = replicas;
  o.metadata.generation = (o.metadata.generation ?? 1) + 1;
  const status = (o.status ??= {});
  status.observedGeneration = o.metadata.generation;
  status.replicas = replicas;
  if ('updatedReplicas' in status || o.kind === 'Deployment') status.updatedReplicas = replicas;
  const ready = Math.min(replicas, status.readyReplicas ?? 0);
  status.readyReplicas = ready;
  status.availableReplicas = ready;
  return true;
}

function churnNode(node: K8sObject, now: number): boolean {
  const ready = node.status?.conditions?.find((c: K8sObject) => c.type === 'Ready');
  if (ready === undefined || ready.status === 'Unknown') return false;
  const time = rfc3339(now);
  ready.lastHeartbeatTime = time;
  ready.lastTransitionTime = time;
  if (ready.status === 'True') {
    Object.assign(ready, {
      status: 'False',
      reason: 'KubeletNotReady',
      message: 'PLEG is not healthy: pleg was last seen active 3m0s ago',
    });
  } else {
    Object.assign(ready, { status: 'True', reason: 'KubeletReady', message: 'kubelet is posting ready status' });
  }
  return true;
}

function churnJob(job: K8sObject, now: number): boolean {
  const status = job.status;
  if (status === undefined || status.active !== 1) return false;
  const time = rfc3339(now);
  delete status.active;
  Object.assign(status, { succeeded: 1, completionTime: time, ready: 0 });
  status.conditions = [
    {
      type: 'SuccessCriteriaMet',
      status: 'True',
      lastProbeTime: time,
      lastTransitionTime: time,
      reason: 'CompletionsReached',
      message: 'Reached expected number of succeeded pods',
    },
    {
      type: 'Complete',
      status: 'True',
      lastProbeTime: time,
      lastTransitionTime: time,
      reason: 'CompletionsReached',
      message: 'Reached expected number of succeeded pods',
    },
  ];
  return true;
}

/** A label change, which every kind allows. */
function churnLabel(o: K8sObject): void {
  const labels = (o.metadata.labels ??= {});
  const key = 'churn.example.com/revision';
  labels[key] = String(Number(labels[key] ?? '0') + 1);
}

/**
 * A copy of `object` with one realistic change: a pod restarts, crashes or recovers, a
 * workload scales by one, a node flips readiness, a running job completes; anything else
 * (and a kind whose own change does not apply now) gets a label change. The object must
 * carry its kind; the caller bumps resourceVersion.
 */
export function churnStep(object: K8sObject, rng: Rng, now: Date): K8sObject {
  const o = structuredClone(object);
  o.metadata ??= {};
  const t = now.getTime();
  let changed = false;
  switch (o.kind) {
    case 'Pod':
      changed = rng() < 0.85 && churnPod(o, rng, t);
      break;
    case 'Deployment':
    case 'ReplicaSet':
    case 'StatefulSet':
      changed = rng() < 0.7 && churnReplicas(o, rng);
      break;
    case 'Node':
      changed = rng() < 0.3 && churnNode(o, t);
      break;
    case 'Job':
      changed = churnJob(o, t);
      break;
  }
  if (!changed) churnLabel(o);
  return o;
}
