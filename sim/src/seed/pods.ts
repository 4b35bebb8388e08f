// Seeded pods: the size and shape of real ones (managedFields, owner references, probes,
// projected token volume, conditions, container statuses) in a seed-chosen health mix.

import {
  type K8sObject,
  type SeedContext,
  fields,
  managedField,
  nodeAddress,
  podRange,
  metadata,
  ownerRef,
  rfc3339,
  shared,
} from './meta.js';
import { hex, nameSuffix, pick, randInt, weighted } from './rng.js';

/** The health a seeded pod is in. */
export type PodState =
  | 'running'
  | 'restarted'
  | 'crashLoop'
  | 'pending'
  | 'creating'
  | 'imagePull'
  | 'terminating'
  | 'initializing'
  | 'sidecarNotReady'
  | 'completed'
  | 'error'
  | 'evicted';

/** Health mix of pods that belong to long-running workloads. */
export const SERVICE_POD_MIX: Record<PodState, number> = {
  running: 74,
  restarted: 8,
  crashLoop: 4,
  pending: 2,
  creating: 2,
  imagePull: 3,
  terminating: 2,
  initializing: 1,
  sidecarNotReady: 2,
  completed: 0,
  error: 0,
  evicted: 2,
};

/** What the pods of one workload have in common. */
export interface PodTemplate {
  app: string;
  namespace: string;
  image: string;
  port: number;
  owner: { apiVersion: string; kind: string; name: string; uid: string };
  /** Extra pod labels besides app (pod-template-hash, controller-revision-hash ...). */
  labels: Record<string, string>;
  /** Frozen spec members shared by every pod of the template. */
  containers: K8sObject[];
  initContainers?: K8sObject[];
  volumes: K8sObject[];
  /** Image digests, one per container. */
  imageIDs: string[];
  /** When the workload created its pods and when they started (a controller creates the
   *  pods of one revision together), as RFC 3339 text. */
  createdText: string;
  startedText: string;
  /** Members every (ready, scheduled) pod of the template shares, made on first use. */
  readyConditions?: K8sObject[];
  runningState?: K8sObject;
  ownerReferences?: K8sObject[];
  managedFields?: K8sObject[];
  controllerFields: K8sObject;
  restartPolicy: string;
}

const EMPTY = shared({});

const TOLERATIONS = shared([
  { key: 'node.kubernetes.io/not-ready', operator: 'Exists', effect: 'NoExecute', tolerationSeconds: 300 },
  { key: 'node.kubernetes.io/unreachable', operator: 'Exists', effect: 'NoExecute', tolerationSeconds: 300 },
]);

const KUBELET_FIELDS = shared(
  fields([
    'status conditions k:{"type":"ContainersReady"} lastProbeTime',
    'status conditions k:{"type":"ContainersReady"} lastTransitionTime',
    'status conditions k:{"type":"ContainersReady"} status',
    'status conditions k:{"type":"ContainersReady"} type',
    'status conditions k:{"type":"Initialized"} lastProbeTime',
    'status conditions k:{"type":"Initialized"} lastTransitionTime',
    'status conditions k:{"type":"Initialized"} status',
    'status conditions k:{"type":"Initialized"} type',
    'status conditions k:{"type":"PodReadyToStartContainers"} lastProbeTime',
    'status conditions k:{"type":"PodReadyToStartContainers"} lastTransitionTime',
    'status conditions k:{"type":"PodReadyToStartContainers"} status',
    'status conditions k:{"type":"PodReadyToStartContainers"} type',
    'status conditions k:{"type":"Ready"} lastProbeTime',
    'status conditions k:{"type":"Ready"} lastTransitionTime',
    'status conditions k:{"type":"Ready"} status',
    'status conditions k:{"type":"Ready"} type',
    'status containerStatuses',
    'status hostIP',
    'status hostIPs',
    'status phase',
    'status podIP',
    'status podIPs',
    'status startTime',
  ]),
);

const BUSYBOX_IMAGE_ID = 'docker.io/library/busybox@sha256:6d9ac9237a84afe1516540f40a0fafdc86859b2141954b4d643af7066d598b74';

const RESOURCES = [
  { limits: { memory: '256Mi' }, requests: { cpu: '100m', memory: '128Mi' } },
  { limits: { cpu: '1', memory: '1Gi' }, requests: { cpu: '250m', memory: '512Mi' } },
  { requests: { cpu: '50m', memory: '64Mi' } },
];

function container(name: string, image: string, port: number, volume: string, resources: K8sObject): K8sObject {
  return {
    name,
    image,
    ports: [{ name: 'http', containerPort: port, protocol: 'TCP' }],
    resources,
    volumeMounts: [{ name: volume, readOnly: true, mountPath: '/var/run/secrets/kubernetes.io/serviceaccount' }],
    readinessProbe: {
      httpGet: { path: '/healthz', port, scheme: 'HTTP' },
      timeoutSeconds: 1,
      periodSeconds: 10,
      successThreshold: 1,
      failureThreshold: 3,
    },
    terminationMessagePath: '/dev/termination-log',
    terminationMessagePolicy: 'File',
    imagePullPolicy: 'IfNotPresent',
  };
}

function initContainer(volume: string): K8sObject {
  return {
    name: 'wait-for-db',
    image: 'busybox:1.36',
    command: ['sh', '-c', 'until nc -z db 5432; do sleep 2; done'],
    resources: RESOURCES[2],
    volumeMounts: [{ name: volume, readOnly: true, mountPath: '/var/run/secrets/kubernetes.io/serviceaccount' }],
    terminationMessagePath: '/dev/termination-log',
    terminationMessagePolicy: 'File',
    imagePullPolicy: 'IfNotPresent',
  };
}

function tokenVolume(name: string): K8sObject {
  return {
    name,
    projected: {
      sources: [
        { serviceAccountToken: { expirationSeconds: 3607, path: 'token' } },
        { configMap: { name: 'kube-root-ca.crt', items: [{ key: 'ca.crt', path: 'ca.crt' }] } },
        {
          downwardAPI: {
            items: [{ path: 'namespace', fieldRef: { apiVersion: 'v1', fieldPath: 'metadata.namespace' } }],
          },
        },
      ],
      defaultMode: 420,
    },
  };
}

export interface TemplateInput {
  app: string;
  namespace: string;
  image: string;
  owner: PodTemplate['owner'];
  labels: Record<string, string>;
  /** Adds a logging sidecar as a second container. */
  sidecar?: boolean;
  /** Adds an init container that waits for a dependency. */
  init?: boolean;
  restartPolicy?: string;
}

/** The frozen spec members of pods of one container set, reused by every workload that runs
 *  it: generating 100k pods must not build (and collect) 100k copies of them. */
interface PodShape {
  port: number;
  containers: K8sObject[];
  initContainers?: K8sObject[];
  volumes: K8sObject[];
  specFields: K8sObject;
  imageIDs: string[];
}

const shapes = new WeakMap<SeedContext['rng'], Map<string, PodShape>>();

function podShape(ctx: SeedContext, input: TemplateInput): PodShape {
  const name = input.app.replace(/-\d+$/, '');
  const key = `${name}|${input.image}|${input.sidecar === true}|${input.init === true}`;
  let cache = shapes.get(ctx.rng);
  if (cache === undefined) shapes.set(ctx.rng, (cache = new Map()));
  const cached = cache.get(key);
  if (cached !== undefined) return cached;
  const port = pick(ctx.rng, [80, 8080, 8443, 9090, 3000, 5432]);
  const volume = `kube-api-access-${nameSuffix(ctx.rng)}`;
  const containers = [container(name, input.image, port, volume, pick(ctx.rng, RESOURCES))];
  if (input.sidecar) containers.push(container('log-shipper', 'fluent/fluent-bit:2.2.0', 2020, volume, RESOURCES[2]));
  const specFields = fields([
    ...containers.flatMap((c) => [
      `containers k:{"name":"${c.name}"} image`,
      `containers k:{"name":"${c.name}"} imagePullPolicy`,
      `containers k:{"name":"${c.name}"} name`,
      `containers k:{"name":"${c.name}"} ports k:{"containerPort":${c.ports[0].containerPort},"protocol":"TCP"} containerPort`,
      `containers k:{"name":"${c.name}"} readinessProbe httpGet path`,
      `containers k:{"name":"${c.name}"} resources requests cpu`,
      `containers k:{"name":"${c.name}"} terminationMessagePath`,
    ]),
    'dnsPolicy',
    'enableServiceLinks',
    'restartPolicy',
    'schedulerName',
    'securityContext',
    'terminationGracePeriodSeconds',
  ]);
  const shape: PodShape = shared({
    port,
    containers,
    initContainers: input.init ? [initContainer(volume)] : undefined,
    volumes: [tokenVolume(volume)],
    specFields,
    imageIDs: containers.map((c) => `${String(c.image).split(':')[0]}@sha256:${hex(ctx.rng, 64)}`),
  });
  cache.set(key, shape);
  return shape;
}

export function podTemplate(ctx: SeedContext, input: TemplateInput): PodTemplate {
  const shape = podShape(ctx, input);
  const created = ctx.now - randInt(ctx.rng, 60, 20 * 86400) * 1000;
  const labelFields: K8sObject = { '.': {}, 'f:app': {} };
  for (const k of Object.keys(input.labels)) labelFields[`f:${k}`] = {};
  return {
    app: input.app,
    namespace: input.namespace,
    image: input.image,
    port: shape.port,
    owner: input.owner,
    labels: input.labels,
    containers: shape.containers,
    initContainers: shape.initContainers,
    volumes: shape.volumes,
    imageIDs: shape.imageIDs,
    controllerFields: shared({
      'f:metadata': {
        'f:generateName': {},
        'f:labels': labelFields,
        'f:ownerReferences': { '.': {}, [`k:{"uid":"${input.owner.uid}"}`]: {} },
      },
      'f:spec': shape.specFields,
    }),
    restartPolicy: input.restartPolicy ?? 'Always',
    createdText: rfc3339(created),
    startedText: rfc3339(created + randInt(ctx.rng, 1, 20) * 1000),
  };
}

const HOST_IPS: K8sObject[][] = [];

/** The hostIPs member of pods on node number n, one frozen list per node. */
function hostIPs(n: number): K8sObject[] {
  return (HOST_IPS[n] ??= shared([{ ip: nodeAddress(n) }]));
}

/** The number of a seeded node from its name: worker-N is N, the control plane 0. */
function nodeNumber(name: string): number {
  return name.startsWith('worker-') ? Number(name.slice('worker-'.length)) || 0 : 0;
}

/** A pod IP in the node's pod range. */
const nextHost = new WeakMap<SeedContext['rng'], Map<number, number>>();

/** The next free pod address in node number n's range. */
function podIP(ctx: SeedContext, n: number): string {
  let hosts = nextHost.get(ctx.rng);
  if (hosts === undefined) nextHost.set(ctx.rng, (hosts = new Map()));
  const host = hosts.get(n) ?? 2;
  hosts.set(n, host >= 254 ? 2 : host + 1);
  return `${podRange(n)}.${host}`;
}

function cond(type: string, status: string, time: string, reason?: string, message?: string): K8sObject {
  const c: K8sObject = { type, status, lastProbeTime: null, lastTransitionTime: time };
  if (reason !== undefined) c.reason = reason;
  if (message !== undefined) c.message = message;
  return c;
}

function containerID(ctx: SeedContext): string {
  return `containerd://${hex(ctx.rng, 64)}`;
}

function containerStatus(ctx: SeedContext, c: K8sObject, imageID: string, state: K8sObject, ready: boolean, restarts: number, lastState: K8sObject, started: boolean): K8sObject {
  const status: K8sObject = { name: c.name, state, lastState, ready, restartCount: restarts, image: c.image, imageID };
  if (state.waiting === undefined) status.containerID = containerID(ctx);
  status.started = started;
  return status;
}

/** One pod of the template in the given state. */
export function buildPod(ctx: SeedContext, t: PodTemplate, name: string, wanted: PodState): K8sObject {
  const rng = ctx.rng;
  // Only a pod with an init container can be held up initialising.
  const state = wanted === 'initializing' && t.initContainers === undefined ? 'creating' : wanted;
  const createdText = t.createdText;
  const startedText = t.startedText;
  const scheduled = state !== 'pending';
  const nodeName = ctx.nodes[randInt(rng, 0, ctx.nodes.length - 1)];
  const nodeNo = nodeNumber(nodeName);
  const hasIP = scheduled && state !== 'creating' && state !== 'evicted';
  const ip = hasIP ? podIP(ctx, nodeNo) : undefined;

  const meta = metadata(ctx, {
    name,
    generateName: name.slice(0, name.lastIndexOf('-') + 1),
    namespace: t.namespace,
    generation: 1,
    created: createdText,
    labels: { app: t.app, ...t.labels },
    ownerReferences: (t.ownerReferences ??= shared([ownerRef(t.owner.apiVersion, t.owner.kind, t.owner.name, t.owner.uid)])),
    managedFields: scheduled
      ? (t.managedFields ??= shared([
          managedField('kube-controller-manager', createdText, t.controllerFields),
          managedField('kubelet', startedText, KUBELET_FIELDS, 'v1', 'status'),
        ]))
      : [managedField('kube-controller-manager', createdText, t.controllerFields)],
  });
  if (state === 'terminating') {
    meta.deletionTimestamp = rfc3339(ctx.now - randInt(rng, 5, 300) * 1000);
    meta.deletionGracePeriodSeconds = 30;
    meta.finalizers = ['example.com/cleanup-hook'];
  }

  const spec: K8sObject = { volumes: t.volumes };
  if (t.initContainers) spec.initContainers = t.initContainers;
  spec.containers = t.containers;
  spec.restartPolicy = t.restartPolicy;
  spec.terminationGracePeriodSeconds = 30;
  spec.dnsPolicy = 'ClusterFirst';
  spec.serviceAccountName = 'default';
  spec.serviceAccount = 'default';
  if (scheduled) spec.nodeName = nodeName;
  spec.securityContext = EMPTY;
  spec.schedulerName = 'default-scheduler';
  spec.tolerations = TOLERATIONS;
  spec.priority = 0;
  spec.enableServiceLinks = true;
  spec.preemptionPolicy = 'PreemptLowerPriority';

  return { apiVersion: 'v1', kind: 'Pod', metadata: meta, spec, status: podStatus(ctx, t, state, startedText, createdText, ip, nodeNo) };
}

function podStatus(ctx: SeedContext, t: PodTemplate, state: PodState, startedText: string, createdText: string, ip: string | undefined, nodeNo: number): K8sObject {
  const hostIP = nodeAddress(nodeNo);
  const rng = ctx.rng;
  if (state === 'pending') {
    return {
      phase: 'Pending',
      conditions: [
        cond('PodScheduled', 'False', createdText, 'Unschedulable', `0/${ctx.nodes.length} nodes are available: ${ctx.nodes.length} Insufficient cpu. preemption: 0/${ctx.nodes.length} nodes are available: ${ctx.nodes.length} No preemption victims found for incoming pod.`),
      ],
      qosClass: 'Burstable',
    };
  }
  if (state === 'evicted') {
    return {
      phase: 'Failed',
      message: 'The node was low on resource: memory. Threshold quantity: 100Mi, available: 91368Ki. ',
      reason: 'Evicted',
      hostIP,
      hostIPs: hostIPs(nodeNo),
      startTime: startedText,
      qosClass: 'Burstable',
    };
  }
  const now = ctx.now;
  const ago = (seconds: number) => rfc3339(now - seconds * 1000);
  const statuses: K8sObject[] = [];
  const initStatuses: K8sObject[] = [];
  let phase = 'Running';
  let allReady = true;
  let initialized = true;
  t.containers.forEach((c, i) => {
    const main = i === 0;
    const running = (t.runningState ??= shared({ running: { startedAt: startedText } }));
    const noLast = EMPTY;
    if (!main) {
      const ready = state !== 'sidecarNotReady';
      if (!ready) allReady = false;
      statuses.push(containerStatus(ctx, c, t.imageIDs[i], running, ready, 0, noLast, true));
      return;
    }
    switch (state) {
      case 'running':
      case 'sidecarNotReady':
      case 'terminating':
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], running, true, 0, noLast, true));
        break;
      case 'restarted': {
        const finished = randInt(rng, 30, 86400);
        const last = { terminated: { exitCode: 137, reason: 'OOMKilled', startedAt: ago(finished + randInt(rng, 60, 3600)), finishedAt: ago(finished), containerID: containerID(ctx) } };
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], { running: { startedAt: ago(finished - 1) } }, true, randInt(rng, 1, 4), last, true));
        break;
      }
      case 'crashLoop': {
        const finished = randInt(rng, 5, 300);
        const last = { terminated: { exitCode: 1, reason: 'Error', startedAt: ago(finished + 12), finishedAt: ago(finished), containerID: containerID(ctx) } };
        const waiting = { waiting: { reason: 'CrashLoopBackOff', message: `back-off 5m0s restarting failed container=${c.name}` } };
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], waiting, false, randInt(rng, 3, 250), last, false));
        allReady = false;
        break;
      }
      case 'creating':
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason: 'ContainerCreating' } }, false, 0, noLast, false));
        phase = 'Pending';
        allReady = false;
        break;
      case 'imagePull': {
        const reason = pick(rng, ['ImagePullBackOff', 'ErrImagePull']);
        const message = `Back-off pulling image "${c.image}"`;
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason, message } }, false, 0, noLast, false));
        phase = 'Pending';
        allReady = false;
        break;
      }
      case 'initializing':
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason: 'PodInitializing' } }, false, 0, noLast, false));
        phase = 'Pending';
        allReady = false;
        initialized = false;
        break;
      case 'completed':
      case 'error': {
        const exitCode = state === 'completed' ? 0 : 1;
        const terminated = { terminated: { exitCode, reason: state === 'completed' ? 'Completed' : 'Error', startedAt: startedText, finishedAt: ago(randInt(rng, 60, 86400)), containerID: containerID(ctx) } };
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], terminated, false, 0, noLast, false));
        phase = state === 'completed' ? 'Succeeded' : 'Failed';
        allReady = false;
        break;
      }
    }
  });
  for (const c of t.initContainers ?? []) {
    const done = { terminated: { exitCode: 0, reason: 'Completed', startedAt: startedText, finishedAt: startedText, containerID: containerID(ctx) } };
    const waiting = { running: { startedAt: startedText } };
    initStatuses.push(containerStatus(ctx, c, BUSYBOX_IMAGE_ID, initialized ? done : waiting, initialized, 0, {}, initialized));
  }
  const unready = t.containers.filter((_, i) => statuses[i] && !statuses[i].ready).map((c) => c.name);
  const notReadyMessage = `containers with unready status: [${unready.join(' ')}]`;
  const finished = phase === 'Succeeded' || phase === 'Failed';
  const conditions =
    allReady && initialized && !finished && state !== 'creating'
      ? (t.readyConditions ??= shared(podConditions(state, finished, initialized, allReady, startedText, createdText, notReadyMessage)))
      : podConditions(state, finished, initialized, allReady, startedText, createdText, notReadyMessage);
  const status: K8sObject = {
    phase,
    conditions,
    hostIP,
    hostIPs: hostIPs(nodeNo),
  };
  if (ip !== undefined) {
    status.podIP = ip;
    status.podIPs = [{ ip }];
  }
  status.startTime = startedText;
  if (initStatuses.length > 0) status.initContainerStatuses = initStatuses;
  status.containerStatuses = statuses;
  status.qosClass = 'Burstable';
  return status;
}

function podConditions(state: PodState, finished: boolean, initialized: boolean, allReady: boolean, startedText: string, createdText: string, notReadyMessage: string): K8sObject[] {
  return [
    cond('PodReadyToStartContainers', state === 'creating' || finished ? 'False' : 'True', startedText),
    cond('Initialized', initialized ? 'True' : 'False', startedText, initialized ? (finished ? 'PodCompleted' : undefined) : 'ContainersNotInitialized', initialized ? undefined : 'containers with incomplete status: [wait-for-db]'),
    allReady ? cond('Ready', 'True', startedText) : cond('Ready', 'False', startedText, finished ? 'PodCompleted' : 'ContainersNotReady', finished ? undefined : notReadyMessage),
    allReady ? cond('ContainersReady', 'True', startedText) : cond('ContainersReady', 'False', startedText, finished ? 'PodCompleted' : 'ContainersNotReady', finished ? undefined : notReadyMessage),
    cond('PodScheduled', 'True', createdText),
  ];
}

/** Pods of a template: `count` names with generated suffixes, states drawn from `mix`. */
export function podsOf(ctx: SeedContext, t: PodTemplate, prefix: string, count: number, mix: Partial<Record<PodState, number>>): K8sObject[] {
  const pods: K8sObject[] = [];
  for (let i = 0; i < count; i++) {
    pods.push(buildPod(ctx, t, `${prefix}${nameSuffix(ctx.rng)}`, weighted(ctx.rng, mix as Record<PodState, number>)));
  }
  return pods;
}
