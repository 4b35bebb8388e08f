// Seeded core objects: nodes, namespaces, services with their endpoints, configuration,
// storage, events and leases.

import {
  type K8sObject,
  type SeedContext,
  createdBefore,
  fields,
  managedField,
  metadata,
  nodeAddress,
  ownerRef,
  podRange,
  rfc3339,
  rfc3339Micro,
  shared,
} from './meta.js';
import { hex, pick, randInt, uuid } from './rng.js';

export type NodeHealth = 'ready' | 'notReady' | 'unknown' | 'cordoned';

const NODE_STATUS_FIELDS = shared(
  fields([
    'status addresses',
    'status allocatable',
    'status capacity',
    'status conditions',
    'status daemonEndpoints',
    'status images',
    'status nodeInfo',
  ]),
);

/** A node; `index` 0 is the control plane, the rest are workers. */
export function node(
  ctx: SeedContext,
  name: string,
  index: number,
  health: NodeHealth,
  kubeletVersion: string,
): K8sObject {
  const created = createdBefore(ctx);
  const time = rfc3339(created);
  const heartbeat = rfc3339(ctx.now - randInt(ctx.rng, 1, 50) * 1000);
  const labels: Record<string, string> = {
    'beta.kubernetes.io/arch': 'amd64',
    'beta.kubernetes.io/os': 'linux',
    'kubernetes.io/arch': 'amd64',
    'kubernetes.io/hostname': name,
    'kubernetes.io/os': 'linux',
    'topology.kubernetes.io/zone': `zone-${'abc'[index % 3]}`,
  };
  if (index === 0) labels['node-role.kubernetes.io/control-plane'] = '';
  else labels['node-role.kubernetes.io/worker'] = '';
  if (index === 2) labels['node-role.kubernetes.io/ingress'] = '';
  const spec: K8sObject = { podCIDR: `${podRange(index)}.0/24`, podCIDRs: [`${podRange(index)}.0/24`] };
  const taints: K8sObject[] = [];
  if (index === 0) taints.push({ key: 'node-role.kubernetes.io/control-plane', effect: 'NoSchedule' });
  if (health === 'notReady')
    taints.push({ key: 'node.kubernetes.io/not-ready', effect: 'NoSchedule', timeAdded: heartbeat });
  if (health === 'unknown')
    taints.push({ key: 'node.kubernetes.io/unreachable', effect: 'NoSchedule', timeAdded: heartbeat });
  if (health === 'cordoned') {
    spec.unschedulable = true;
    taints.push({ key: 'node.kubernetes.io/unschedulable', effect: 'NoSchedule', timeAdded: heartbeat });
  }
  if (taints.length > 0) spec.taints = taints;
  const pressure = (type: string, reason: string, message: string) => ({
    type,
    status: health === 'unknown' ? 'Unknown' : 'False',
    lastHeartbeatTime: heartbeat,
    lastTransitionTime: time,
    reason: health === 'unknown' ? 'NodeStatusUnknown' : reason,
    message: health === 'unknown' ? 'Kubelet stopped posting node status.' : message,
  });
  const ready =
    health === 'notReady'
      ? {
          type: 'Ready',
          status: 'False',
          lastHeartbeatTime: heartbeat,
          lastTransitionTime: heartbeat,
          reason: 'KubeletNotReady',
          message:
            'container runtime network not ready: NetworkReady=false reason:NetworkPluginNotReady message:Network plugin returns error: cni plugin not initialized',
        }
      : health === 'unknown'
        ? {
            type: 'Ready',
            status: 'Unknown',
            lastHeartbeatTime: heartbeat,
            lastTransitionTime: heartbeat,
            reason: 'NodeStatusUnknown',
            message: 'Kubelet stopped posting node status.',
          }
        : {
            type: 'Ready',
            status: 'True',
            lastHeartbeatTime: heartbeat,
            lastTransitionTime: time,
            reason: 'KubeletReady',
            message: 'kubelet is posting ready status',
          };
  const addresses: K8sObject[] = [
    { type: 'InternalIP', address: nodeAddress(index) },
    { type: 'Hostname', address: name },
  ];
  if (index === 0) addresses.splice(1, 0, { type: 'ExternalIP', address: '203.0.113.50' });
  const capacity = {
    cpu: '8',
    'ephemeral-storage': '102350Mi',
    'hugepages-2Mi': '0',
    memory: '32863084Ki',
    pods: '110',
  };
  return {
    apiVersion: 'v1',
    kind: 'Node',
    metadata: metadata(ctx, {
      name,
      created,
      labels,
      annotations: {
        'node.alpha.kubernetes.io/ttl': '0',
        'volumes.kubernetes.io/controller-managed-attach-detach': 'true',
      },
      managedFields: [managedField('kubelet', created, NODE_STATUS_FIELDS, 'v1', 'status')],
    }),
    spec,
    status: {
      capacity,
      allocatable: { ...capacity, cpu: '7800m', memory: '31814508Ki' },
      conditions: [
        pressure('MemoryPressure', 'KubeletHasSufficientMemory', 'kubelet has sufficient memory available'),
        pressure('DiskPressure', 'KubeletHasNoDiskPressure', 'kubelet has no disk pressure'),
        pressure('PIDPressure', 'KubeletHasSufficientPID', 'kubelet has sufficient PID available'),
        ready,
      ],
      addresses,
      daemonEndpoints: { kubeletEndpoint: { Port: 10250 } },
      nodeInfo: {
        machineID: hex(ctx.rng, 32),
        systemUUID: uuid(ctx.rng),
        bootID: uuid(ctx.rng),
        kernelVersion: '6.1.0-28-amd64',
        osImage: 'Debian GNU/Linux 12 (bookworm)',
        containerRuntimeVersion: 'containerd://1.7.24',
        kubeletVersion,
        kubeProxyVersion: kubeletVersion,
        operatingSystem: 'linux',
        architecture: 'amd64',
      },
    },
  };
}

export function namespace(ctx: SeedContext, name: string, terminating = false): K8sObject {
  const created = createdBefore(ctx);
  const ns: K8sObject = {
    apiVersion: 'v1',
    kind: 'Namespace',
    metadata: metadata(ctx, { name, created, labels: { 'kubernetes.io/metadata.name': name } }),
    spec: { finalizers: ['kubernetes'] },
    status: { phase: terminating ? 'Terminating' : 'Active' },
  };
  if (terminating) {
    ns.metadata.deletionTimestamp = rfc3339(ctx.now - randInt(ctx.rng, 30, 3600) * 1000);
    ns.status.conditions = [
      {
        type: 'NamespaceDeletionDiscoveryFailure',
        status: 'False',
        lastTransitionTime: ns.metadata.deletionTimestamp,
        reason: 'ResourcesDiscovered',
        message: 'All resources successfully discovered',
      },
      {
        type: 'NamespaceDeletionGroupVersionParsingFailure',
        status: 'False',
        lastTransitionTime: ns.metadata.deletionTimestamp,
        reason: 'ParsedGroupVersions',
        message: 'All legacy kube types successfully parsed',
      },
      {
        type: 'NamespaceDeletionContentFailure',
        status: 'False',
        lastTransitionTime: ns.metadata.deletionTimestamp,
        reason: 'ContentDeleted',
        message: 'All content successfully deleted, may be waiting on finalization',
      },
      {
        type: 'NamespaceContentRemaining',
        status: 'True',
        lastTransitionTime: ns.metadata.deletionTimestamp,
        reason: 'SomeResourcesRemain',
        message: 'Some resources are remaining: configmaps. has 1 resource instances',
      },
      {
        type: 'NamespaceFinalizersRemaining',
        status: 'True',
        lastTransitionTime: ns.metadata.deletionTimestamp,
        reason: 'SomeFinalizersRemain',
        message: 'Some content in the namespace has finalizers remaining: example.com/hold in 1 resource instances',
      },
    ];
  }
  return ns;
}

export type ServiceType =
  'ClusterIP' | 'NodePort' | 'LoadBalancer' | 'LoadBalancerPending' | 'Headless' | 'ExternalName';

/** A Service selecting `app`; load balancers get an ingress address unless pending. */
export function service(
  ctx: SeedContext,
  ns: string,
  name: string,
  app: string | undefined,
  type: ServiceType,
  port: number,
  targetPort: number,
): K8sObject {
  const created = createdBefore(ctx);
  const clusterIP = type === 'Headless' ? 'None' : `10.96.${randInt(ctx.rng, 0, 255)}.${randInt(ctx.rng, 1, 254)}`;
  const apiType = type === 'Headless' ? 'ClusterIP' : type === 'LoadBalancerPending' ? 'LoadBalancer' : type;
  const portEntry: K8sObject = { name: 'http', protocol: 'TCP', port, targetPort };
  if (apiType === 'NodePort' || apiType === 'LoadBalancer') portEntry.nodePort = randInt(ctx.rng, 30000, 32767);
  const spec: K8sObject =
    apiType === 'ExternalName'
      ? { type: 'ExternalName', sessionAffinity: 'None', externalName: `${name}.example.com` }
      : {
          ports: [portEntry],
          ...(app === undefined ? {} : { selector: { app } }),
          clusterIP,
          clusterIPs: [clusterIP],
          type: apiType,
          sessionAffinity: 'None',
          ipFamilies: ['IPv4'],
          ipFamilyPolicy: 'SingleStack',
          internalTrafficPolicy: 'Cluster',
        };
  if (apiType === 'LoadBalancer' || apiType === 'NodePort') {
    spec.externalTrafficPolicy = 'Cluster';
  }
  if (apiType === 'LoadBalancer') spec.allocateLoadBalancerNodePorts = true;
  const status: K8sObject = { loadBalancer: {} };
  if (type === 'LoadBalancer') {
    status.loadBalancer = {
      ingress: [
        ctx.rng() < 0.7
          ? { ip: `203.0.113.${randInt(ctx.rng, 10, 250)}`, ipMode: 'VIP' }
          : { hostname: `${hex(ctx.rng, 10)}-${randInt(ctx.rng, 1e9, 2e9)}.elb.example.com` },
      ],
    };
  }
  return {
    apiVersion: 'v1',
    kind: 'Service',
    metadata: metadata(ctx, { name, namespace: ns, created, labels: app === undefined ? undefined : { app } }),
    spec,
    status,
  };
}

/** The Endpoints and EndpointSlice of a service, from the pods it selects. */
export function endpointsFor(
  ctx: SeedContext,
  svc: K8sObject,
  pods: K8sObject[],
): { endpoints: K8sObject; slice: K8sObject } {
  const ns = svc.metadata.namespace;
  const name = svc.metadata.name;
  const created = Date.parse(svc.metadata.creationTimestamp) + 1000;
  const port = svc.spec.ports?.[0];
  const withIP = pods.filter((p) => p.status.podIP !== undefined && p.metadata.deletionTimestamp === undefined);
  const isReady = (p: K8sObject) =>
    p.status.conditions?.some((c: K8sObject) => c.type === 'Ready' && c.status === 'True');
  const address = (p: K8sObject) => ({
    ip: p.status.podIP,
    nodeName: p.spec.nodeName,
    targetRef: { kind: 'Pod', namespace: ns, name: p.metadata.name, uid: p.metadata.uid },
  });
  const ready = withIP.filter(isReady).map(address);
  const notReady = withIP.filter((p) => !isReady(p)).map(address);
  const subset: K8sObject = {};
  if (ready.length > 0) subset.addresses = ready;
  if (notReady.length > 0) subset.notReadyAddresses = notReady;
  if (port !== undefined) subset.ports = [{ name: port.name, port: port.targetPort, protocol: port.protocol }];
  const endpoints: K8sObject = {
    apiVersion: 'v1',
    kind: 'Endpoints',
    metadata: metadata(ctx, {
      name,
      namespace: ns,
      created,
      labels: { ...svc.metadata.labels },
      annotations: { 'endpoints.kubernetes.io/last-change-trigger-time': rfc3339(created) },
    }),
  };
  if (withIP.length > 0) endpoints.subsets = [subset];
  const slice: K8sObject = {
    apiVersion: 'discovery.k8s.io/v1',
    kind: 'EndpointSlice',
    metadata: metadata(ctx, {
      name: `${name}-${hex(ctx.rng, 5).replace(/[0-9]/g, (d) => 'bcdfghjklm'[Number(d)])}`,
      generateName: `${name}-`,
      namespace: ns,
      generation: 1,
      created,
      labels: {
        ...svc.metadata.labels,
        'endpointslice.kubernetes.io/managed-by': 'endpointslice-controller.k8s.io',
        'kubernetes.io/service-name': name,
      },
      ownerReferences: [ownerRef('v1', 'Service', name, svc.metadata.uid)],
    }),
    addressType: 'IPv4',
    endpoints: withIP.map((p) => ({
      addresses: [p.status.podIP],
      conditions: { ready: isReady(p), serving: isReady(p), terminating: false },
      targetRef: { kind: 'Pod', namespace: ns, name: p.metadata.name, uid: p.metadata.uid },
      nodeName: p.spec.nodeName,
    })),
    ports:
      withIP.length > 0 && port !== undefined
        ? [{ name: port.name, protocol: port.protocol, port: port.targetPort }]
        : null,
  };
  return { endpoints, slice };
}

export function configMap(ctx: SeedContext, ns: string, name: string): K8sObject {
  const keys = randInt(ctx.rng, 0, 5);
  const data: Record<string, string> = {};
  for (let i = 0; i < keys; i++)
    data[pick(ctx.rng, ['app.properties', 'log-level', 'feature-flags.json', 'nginx.conf', 'timeout', 'endpoint'])] =
      `value-${hex(ctx.rng, 8)}\n`;
  return {
    apiVersion: 'v1',
    kind: 'ConfigMap',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx), labels: { app: name.split('-')[0] } }),
    data,
  };
}

const SECRET_TYPES: [string, string[]][] = [
  ['Opaque', ['username', 'password']],
  ['kubernetes.io/tls', ['tls.crt', 'tls.key']],
  ['kubernetes.io/dockerconfigjson', ['.dockerconfigjson']],
  ['Opaque', []],
];

export function secret(ctx: SeedContext, ns: string, name: string): K8sObject {
  const [type, keys] = pick(ctx.rng, SECRET_TYPES);
  const data: Record<string, string> = {};
  for (const k of keys) data[k] = Buffer.from(hex(ctx.rng, 24)).toString('base64');
  return {
    apiVersion: 'v1',
    kind: 'Secret',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx) }),
    data,
    type,
  };
}

export function serviceAccount(ctx: SeedContext, ns: string, name: string, secrets: string[] = []): K8sObject {
  const sa: K8sObject = {
    apiVersion: 'v1',
    kind: 'ServiceAccount',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx) }),
  };
  if (secrets.length > 0) {
    sa.secrets = secrets.map((s) => ({ name: s }));
    sa.imagePullSecrets = [{ name: secrets[0] }];
  }
  return sa;
}

export type VolumePhase = 'Bound' | 'Available' | 'Released' | 'Failed';

export function persistentVolume(
  ctx: SeedContext,
  name: string,
  phase: VolumePhase,
  storageClass: string,
  claim?: { namespace: string; name: string; uid: string },
): K8sObject {
  const size = pick(ctx.rng, ['1Gi', '5Gi', '10Gi', '20Gi', '100Gi']);
  const spec: K8sObject = {
    capacity: { storage: size },
    hostPath: { path: `/data/${name}`, type: '' },
    accessModes: ctx.rng() < 0.85 ? ['ReadWriteOnce'] : ['ReadOnlyMany', 'ReadWriteMany'],
  };
  if (claim !== undefined)
    spec.claimRef = {
      kind: 'PersistentVolumeClaim',
      namespace: claim.namespace,
      name: claim.name,
      uid: claim.uid,
      apiVersion: 'v1',
    };
  Object.assign(spec, {
    persistentVolumeReclaimPolicy: 'Retain',
    storageClassName: storageClass,
    volumeMode: 'Filesystem',
  });
  const status: K8sObject = { phase, lastPhaseTransitionTime: rfc3339(ctx.now - randInt(ctx.rng, 60, 86400) * 1000) };
  if (phase === 'Failed') {
    status.message = 'Recycle failed: the volume was not empty';
    status.reason = 'VolumeFailedRecycle';
  }
  return {
    apiVersion: 'v1',
    kind: 'PersistentVolume',
    metadata: metadata(ctx, { name, created: createdBefore(ctx), finalizers: ['kubernetes.io/pv-protection'] }),
    spec,
    status,
  };
}

/** A claim that is Bound to a volume or still Pending. */
export function persistentVolumeClaim(
  ctx: SeedContext,
  ns: string,
  name: string,
  storageClass: string,
  volume?: string,
): K8sObject {
  const size = pick(ctx.rng, ['1Gi', '5Gi', '10Gi']);
  const spec: K8sObject = { accessModes: ['ReadWriteOnce'], resources: { requests: { storage: size } } };
  if (volume !== undefined) spec.volumeName = volume;
  Object.assign(spec, { storageClassName: storageClass, volumeMode: 'Filesystem' });
  return {
    apiVersion: 'v1',
    kind: 'PersistentVolumeClaim',
    metadata: metadata(ctx, {
      name,
      namespace: ns,
      created: createdBefore(ctx),
      annotations: volume === undefined ? undefined : { 'pv.kubernetes.io/bind-completed': 'yes' },
      finalizers: ['kubernetes.io/pvc-protection'],
    }),
    spec,
    status:
      volume === undefined
        ? { phase: 'Pending' }
        : { phase: 'Bound', accessModes: ['ReadWriteOnce'], capacity: { storage: size } },
  };
}

export interface EventInput {
  namespace: string;
  involved: { kind: string; name: string; uid: string; apiVersion: string; namespace?: string; fieldPath?: string };
  type: 'Normal' | 'Warning';
  reason: string;
  message: string;
  component: string;
  host?: string;
  count: number;
  first: number;
  last: number;
}

/** A core/v1 Event as kubelets and controllers write it. */
export function coreEvent(ctx: SeedContext, e: EventInput): K8sObject {
  const involvedObject: K8sObject = {
    kind: e.involved.kind,
    namespace: e.involved.namespace ?? e.namespace,
    name: e.involved.name,
    uid: e.involved.uid,
    apiVersion: e.involved.apiVersion,
  };
  if (e.involved.fieldPath !== undefined) involvedObject.fieldPath = e.involved.fieldPath;
  const source: K8sObject = { component: e.component };
  if (e.host !== undefined) source.host = e.host;
  return {
    apiVersion: 'v1',
    kind: 'Event',
    metadata: metadata(ctx, {
      name: `${e.involved.name}.${hex(ctx.rng, 16)}`,
      namespace: e.namespace,
      created: e.last,
    }),
    involvedObject,
    reason: e.reason,
    message: e.message,
    source,
    firstTimestamp: rfc3339(e.first),
    lastTimestamp: rfc3339(e.last),
    count: e.count,
    type: e.type,
    eventTime: null,
    reportingComponent: e.component,
    reportingInstance: e.host ?? '',
  };
}

/** An events.k8s.io/v1 Event with a series, as newer controllers write them. */
export function seriesEvent(ctx: SeedContext, e: EventInput): K8sObject {
  const event: K8sObject = {
    apiVersion: 'events.k8s.io/v1',
    kind: 'Event',
    metadata: metadata(ctx, {
      name: `${e.involved.name}.${hex(ctx.rng, 16)}`,
      namespace: e.namespace,
      created: e.last,
    }),
    eventTime: rfc3339Micro(e.first),
  };
  if (e.count > 1) event.series = { count: e.count, lastObservedTime: rfc3339Micro(e.last) };
  return {
    ...event,
    reportingController: e.component,
    reportingInstance: e.host ?? `${e.component}-${hex(ctx.rng, 4)}`,
    action: 'Reconcile',
    reason: e.reason,
    regarding: {
      kind: e.involved.kind,
      namespace: e.involved.namespace ?? e.namespace,
      name: e.involved.name,
      uid: e.involved.uid,
      apiVersion: e.involved.apiVersion,
    },
    note: e.message,
    type: e.type,
    deprecatedSource: {},
    deprecatedFirstTimestamp: null,
    deprecatedLastTimestamp: null,
  };
}

export function lease(ctx: SeedContext, ns: string, name: string, holder: string): K8sObject {
  const renew = ctx.now - randInt(ctx.rng, 1, 10) * 1000;
  return {
    apiVersion: 'coordination.k8s.io/v1',
    kind: 'Lease',
    metadata: metadata(ctx, { name, namespace: ns, created: createdBefore(ctx) }),
    spec: { holderIdentity: holder, leaseDurationSeconds: 40, renewTime: rfc3339Micro(renew) },
  };
}

/** An event as the other events API serves it: the server keeps one object and shows it
 *  through both core/v1 and events.k8s.io/v1 with renamed members. */
export function asEventsV1(e: K8sObject): K8sObject {
  const v1: K8sObject = {
    apiVersion: 'events.k8s.io/v1',
    kind: 'Event',
    metadata: e.metadata,
    eventTime: e.eventTime ?? null,
  };
  if (e.series) v1.series = e.series;
  if (e.reportingComponent) v1.reportingController = e.reportingComponent;
  if (e.reportingInstance) v1.reportingInstance = e.reportingInstance;
  if (e.action) v1.action = e.action;
  Object.assign(v1, {
    reason: e.reason,
    regarding: e.involvedObject,
    note: e.message,
    type: e.type,
    deprecatedSource: e.source ?? {},
    deprecatedFirstTimestamp: e.firstTimestamp ?? null,
    deprecatedLastTimestamp: e.lastTimestamp ?? null,
  });
  if (e.count) v1.deprecatedCount = e.count;
  return v1;
}

export function asCoreEvent(e: K8sObject): K8sObject {
  const core: K8sObject = {
    apiVersion: 'v1',
    kind: 'Event',
    metadata: e.metadata,
    involvedObject: e.regarding,
    reason: e.reason,
    message: e.note,
    source: e.deprecatedSource ?? {},
    firstTimestamp: e.deprecatedFirstTimestamp ?? null,
    lastTimestamp: e.deprecatedLastTimestamp ?? null,
  };
  if (e.deprecatedCount) core.count = e.deprecatedCount;
  core.type = e.type;
  core.eventTime = e.eventTime ?? null;
  if (e.series) core.series = e.series;
  if (e.action) core.action = e.action;
  core.reportingComponent = e.reportingController ?? '';
  core.reportingInstance = e.reportingInstance ?? '';
  return core;
}
