// Seeded pods: the size and shape of real ones (managedFields, owner references, probes,
// projected token volume, conditions, container statuses) in a seed-chosen health mix.

import { creatorFields, kubeletFields, schedulerFields } from './fieldsets.js';
import {
  type K8sObject,
  type SeedContext,
  managedField,
  nodeAddress,
  podRange,
  metadata,
  ownerRef,
  rfc3339,
  shared,
} from './meta.js';
import { type Rng, hex, makeRng, nameSuffix, pick, randInt, subSeed, weighted } from './rng.js';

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
  /** Pod labels and annotations of the template (app, pod-template-hash, chart labels ...). */
  labels: Record<string, string>;
  annotations: Record<string, string>;
  /** The template's pod spec as the owner holds it (frozen, shared). */
  spec: K8sObject;
  /** Containers and volumes of its pods: the template's with the service account's token mounted. */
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
  creatorEntry?: K8sObject;
  shape: PodShape;
  restartPolicy: string;
}

const EMPTY = shared({});

const TOLERATIONS = shared([
  { key: 'node.kubernetes.io/not-ready', operator: 'Exists', effect: 'NoExecute', tolerationSeconds: 300 },
  { key: 'node.kubernetes.io/unreachable', operator: 'Exists', effect: 'NoExecute', tolerationSeconds: 300 },
]);

const BUSYBOX_IMAGE_ID =
  'docker.io/library/busybox@sha256:6d9ac9237a84afe1516540f40a0fafdc86859b2141954b4d643af7066d598b74';

const RESOURCES = [
  { limits: { memory: '256Mi' }, requests: { cpu: '100m', memory: '128Mi' } },
  { limits: { cpu: '1', memory: '1Gi' }, requests: { cpu: '250m', memory: '512Mi' } },
  { requests: { cpu: '50m', memory: '64Mi' } },
];

const TOKEN_MOUNT_PATH = '/var/run/secrets/kubernetes.io/serviceaccount';

/** Settings a service reads from its environment: literal values, secrets, and facts of the pod. */
const ENV_CATALOGUE: K8sObject[] = [
  { name: 'LOG_LEVEL', value: 'info' },
  { name: 'LOG_FORMAT', value: 'json' },
  { name: 'POD_NAME', valueFrom: { fieldRef: { apiVersion: 'v1', fieldPath: 'metadata.name' } } },
  { name: 'POD_NAMESPACE', valueFrom: { fieldRef: { apiVersion: 'v1', fieldPath: 'metadata.namespace' } } },
  { name: 'NODE_NAME', valueFrom: { fieldRef: { apiVersion: 'v1', fieldPath: 'spec.nodeName' } } },
  { name: 'POD_IP', valueFrom: { fieldRef: { apiVersion: 'v1', fieldPath: 'status.podIP' } } },
  { name: 'GOMAXPROCS', valueFrom: { resourceFieldRef: { resource: 'limits.cpu', divisor: '1' } } },
  { name: 'DATABASE_URL', valueFrom: { secretKeyRef: { name: 'db-credentials', key: 'url' } } },
  { name: 'DATABASE_POOL_SIZE', value: '20' },
  { name: 'REDIS_ADDR', value: 'redis-master.cache.svc.cluster.local:6379' },
  { name: 'REDIS_PASSWORD', valueFrom: { secretKeyRef: { name: 'redis', key: 'redis-password' } } },
  { name: 'OTEL_EXPORTER_OTLP_ENDPOINT', value: 'http://otel-collector.observability.svc.cluster.local:4317' },
  { name: 'OTEL_SERVICE_NAME', value: '' },
  { name: 'OTEL_RESOURCE_ATTRIBUTES', value: 'deployment.environment=production' },
  { name: 'SENTRY_DSN', valueFrom: { secretKeyRef: { name: 'sentry', key: 'dsn' } } },
  { name: 'HTTP_READ_TIMEOUT', value: '15s' },
  { name: 'HTTP_WRITE_TIMEOUT', value: '30s' },
  { name: 'FEATURE_FLAGS', valueFrom: { configMapKeyRef: { name: 'feature-flags', key: 'enabled' } } },
  { name: 'CACHE_TTL_SECONDS', value: '300' },
  { name: 'TZ', value: 'UTC' },
];

function probe(path: string, port: string, period: number, failures: number): K8sObject {
  return {
    httpGet: { path, port, scheme: 'HTTP' },
    timeoutSeconds: 1,
    periodSeconds: period,
    successThreshold: 1,
    failureThreshold: failures,
  };
}

const RESTRICTED = shared({
  allowPrivilegeEscalation: false,
  capabilities: { drop: ['ALL'] },
  readOnlyRootFilesystem: true,
  runAsNonRoot: true,
  runAsUser: 10001,
});

/** The main container of a service: ports, environment, probes, mounts, limits, a restricted security context. */
function appContainer(rng: Rng, name: string, image: string, port: number, resources: K8sObject): K8sObject {
  const env = ENV_CATALOGUE.filter(() => rng() < 0.25).map((e) =>
    e.name === 'OTEL_SERVICE_NAME' ? { ...e, value: name } : e,
  );
  const c: K8sObject = {
    name,
    image,
    args: ['--config=/etc/app/config.yaml', `--listen=:${port}`],
    ports: [
      { name: 'http', containerPort: port, protocol: 'TCP' },
      { name: 'metrics', containerPort: 9090, protocol: 'TCP' },
    ],
    env,
    resources,
    volumeMounts: [
      { name: 'config', readOnly: true, mountPath: '/etc/app' },
      { name: 'tmp', mountPath: '/tmp' },
    ],
    livenessProbe: probe('/livez', 'http', 20, 3),
    readinessProbe: probe('/readyz', 'http', 10, 3),
    terminationMessagePath: '/dev/termination-log',
    terminationMessagePolicy: 'File',
    imagePullPolicy: 'IfNotPresent',
    securityContext: RESTRICTED,
  };
  if (rng() < 0.4) c.startupProbe = probe('/readyz', 'http', 5, 30);
  return c;
}

/** A second container next to the service: a log shipper reading the shared volume. */
function sidecarContainer(): K8sObject {
  return {
    name: 'log-shipper',
    image: 'fluent/fluent-bit:2.2.0',
    ports: [{ name: 'http', containerPort: 2020, protocol: 'TCP' }],
    env: [
      { name: 'FLUENT_ELASTICSEARCH_HOST', value: 'elasticsearch-master.logging.svc.cluster.local' },
      { name: 'FLUENT_ELASTICSEARCH_PORT', value: '9200' },
      ENV_CATALOGUE[2],
      ENV_CATALOGUE[3],
    ],
    resources: RESOURCES[2],
    volumeMounts: [
      { name: 'tmp', mountPath: '/tmp' },
      { name: 'fluent-bit-config', readOnly: true, mountPath: '/fluent-bit/etc/' },
    ],
    readinessProbe: probe('/api/v1/health', 'http', 10, 3),
    terminationMessagePath: '/dev/termination-log',
    terminationMessagePolicy: 'File',
    imagePullPolicy: 'IfNotPresent',
    securityContext: RESTRICTED,
  };
}

function initContainer(): K8sObject {
  return {
    name: 'wait-for-db',
    image: 'busybox:1.36',
    command: ['sh', '-c', 'until nc -z db 5432; do sleep 2; done'],
    resources: RESOURCES[2],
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

/** A container as admission leaves it: with the service account's token mounted. */
function withToken(c: K8sObject, volume: string): K8sObject {
  return {
    ...c,
    volumeMounts: [...(c.volumeMounts ?? []), { name: volume, readOnly: true, mountPath: TOKEN_MOUNT_PATH }],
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
  /** The template's spec without restartPolicy (the workload's own). */
  spec: K8sObject;
  /** Containers, init containers and volumes of the admitted pods. */
  containers: K8sObject[];
  initContainers?: K8sObject[];
  volumes: K8sObject[];
  imageIDs: string[];
  annotations: Record<string, string>;
  labels: Record<string, string>;
  /** What the creator of its pods owns of their spec, by restart policy. */
  specFields: Map<string, K8sObject>;
  /** The node agent's fields of its pods by state, without the address. */
  kubeletFields: Map<PodState, K8sObject>;
}

const shapes = new WeakMap<SeedContext['rng'], Map<string, PodShape>>();

/** The name of a shared service account of an app's pods. */
function accountName(app: string): string {
  return app.replace(/-\d+$/, '');
}

function podShape(ctx: SeedContext, input: TemplateInput): PodShape {
  const name = input.app.replace(/-\d+$/, '');
  const key = `${name}|${input.image}|${input.sidecar === true}|${input.init === true}`;
  let cache = shapes.get(ctx.rng);
  if (cache === undefined) shapes.set(ctx.rng, (cache = new Map()));
  const cached = cache.get(key);
  if (cached !== undefined) return cached;
  const drawn = pick(ctx.rng, [80, 8080, 8443, 9090, 3000, 5432]);
  const volume = `kube-api-access-${nameSuffix(ctx.rng)}`;
  // What the shape adds beyond the draws above comes from a generator of its own, so that the seeded names,
  // uids and states stay what they were.
  const rng = makeRng(subSeed(0, key));
  // The metrics port is 9090: a service drawn to listen there listens on 8080 instead.
  const port = drawn === 9090 ? 8080 : drawn;
  const containers = [appContainer(rng, name, input.image, port, pick(ctx.rng, RESOURCES))];
  if (input.sidecar) containers.push(sidecarContainer());
  const volumes: K8sObject[] = [
    { name: 'config', configMap: { name: `${name}-config`, defaultMode: 420 } },
    { name: 'tmp', emptyDir: {} },
  ];
  if (input.sidecar)
    volumes.push({ name: 'fluent-bit-config', configMap: { name: 'fluent-bit-config', defaultMode: 420 } });
  const version = `2.${name.length % 5}.${name.charCodeAt(0) % 10}`;
  const spec: K8sObject = {};
  spec.volumes = volumes;
  if (input.init) spec.initContainers = [initContainer()];
  Object.assign(spec, {
    containers,
    terminationGracePeriodSeconds: 30,
    dnsPolicy: 'ClusterFirst',
    serviceAccountName: accountName(input.app),
    securityContext: { runAsNonRoot: true, fsGroup: 10001, seccompProfile: { type: 'RuntimeDefault' } },
    imagePullSecrets: [{ name: 'registry-credentials' }],
    affinity: {
      podAntiAffinity: {
        preferredDuringSchedulingIgnoredDuringExecution: [
          {
            weight: 100,
            podAffinityTerm: { labelSelector: { matchLabels: { app: name } }, topologyKey: 'kubernetes.io/hostname' },
          },
        ],
      },
    },
    schedulerName: 'default-scheduler',
    enableServiceLinks: true,
  });
  const annotations: Record<string, string> = {
    'checksum/config': hex(rng, 64),
    'prometheus.io/scrape': 'true',
    'prometheus.io/port': '9090',
    'prometheus.io/path': '/metrics',
  };
  if (input.sidecar) annotations['kubectl.kubernetes.io/default-container'] = name;
  const shape: PodShape = {
    port,
    spec: shared(spec),
    containers: containers.map((c) => withToken(c, volume)),
    initContainers: input.init ? [withToken(initContainer(), volume)] : undefined,
    volumes: [...volumes, tokenVolume(volume)],
    imageIDs: containers.map((c) => `${String(c.image).split(':')[0]}@sha256:${hex(ctx.rng, 64)}`),
    annotations,
    labels: {
      'app.kubernetes.io/name': name,
      'app.kubernetes.io/instance': name,
      'app.kubernetes.io/version': version,
      'app.kubernetes.io/managed-by': 'Helm',
      'helm.sh/chart': `${name}-1.${name.length}.0`,
    },
    specFields: new Map(),
    kubeletFields: new Map(),
  };
  cache.set(key, shared(shape));
  return shape;
}

export function podTemplate(ctx: SeedContext, input: TemplateInput): PodTemplate {
  const shape = podShape(ctx, input);
  const created = ctx.now - randInt(ctx.rng, 60, 20 * 86400) * 1000;
  const restartPolicy = input.restartPolicy ?? 'Always';
  return {
    app: input.app,
    namespace: input.namespace,
    image: input.image,
    port: shape.port,
    owner: input.owner,
    labels: shared({ app: input.app, ...shape.labels, ...input.labels }),
    annotations: shape.annotations,
    spec: shared({ ...shape.spec, restartPolicy }),
    shape,
    containers: shape.containers,
    initContainers: shape.initContainers,
    volumes: shape.volumes,
    imageIDs: shape.imageIDs,
    restartPolicy,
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

function containerStatus(
  ctx: SeedContext,
  c: K8sObject,
  imageID: string,
  state: K8sObject,
  ready: boolean,
  restarts: number,
  lastState: K8sObject,
  started: boolean,
): K8sObject {
  const status: K8sObject = { name: c.name, state, lastState, ready, restartCount: restarts, image: c.image, imageID };
  if (state.waiting === undefined) status.containerID = containerID(ctx);
  status.started = started;
  return status;
}

/** What the creator of the template's pods owns of their spec. */
function specFieldsOf(t: PodTemplate): K8sObject {
  const known = t.shape.specFields.get(t.restartPolicy);
  if (known !== undefined) return known;
  const fields: K8sObject = shared(creatorFields({}, t.spec)['f:spec']);
  t.shape.specFields.set(t.restartPolicy, fields);
  return fields;
}

/**
 * The node agent's fields of a pod of the template in the state: the same for every such pod but for the key of
 * its address, so they are worked out once per state (seeding 100k pods must not work them out 100k times).
 */
function kubeletFieldsOf(t: PodTemplate, state: PodState, status: K8sObject): K8sObject {
  const ips = status.podIPs;
  const cache = t.shape.kubeletFields;
  let fields = cache.get(state);
  if (fields === undefined) {
    const { podIPs: _podIPs, ...rest } = status;
    fields = shared(kubeletFields(rest));
    cache.set(state, fields);
  }
  if (ips === undefined) return fields;
  const own: K8sObject = {};
  for (const [key, value] of Object.entries(fields['f:status'] as K8sObject)) {
    if (key > 'f:podIPs' && own['f:podIPs'] === undefined)
      own['f:podIPs'] = kubeletFields({ podIPs: ips })['f:status']['f:podIPs'];
    own[key] = value;
  }
  return { 'f:status': own };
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

  // Pods of a StatefulSet are named by their ordinal, not generated.
  const generateName = t.owner.kind === 'StatefulSet' ? undefined : name.slice(0, name.lastIndexOf('-') + 1);
  const ownerReferences = (t.ownerReferences ??= shared([
    ownerRef(t.owner.apiVersion, t.owner.kind, t.owner.name, t.owner.uid),
  ]));
  const creator = (t.creatorEntry ??= managedField('kube-controller-manager', createdText, {
    'f:metadata': creatorFields({ generateName, labels: t.labels, annotations: t.annotations, ownerReferences }, {})[
      'f:metadata'
    ],
    'f:spec': specFieldsOf(t),
  }));
  const status = podStatus(ctx, t, state, startedText, createdText, ip, nodeNo);
  const meta = metadata(ctx, {
    name,
    generateName,
    namespace: t.namespace,
    generation: 1,
    created: createdText,
    labels: t.labels,
    annotations: t.annotations,
    ownerReferences,
    managedFields: scheduled
      ? [creator, managedField('kubelet', startedText, kubeletFieldsOf(t, state, status), 'v1', 'status')]
      : [creator, managedField('kube-scheduler', createdText, schedulerFields(status), 'v1', 'status')],
  });
  if (state === 'terminating') {
    meta.deletionTimestamp = rfc3339(ctx.now - randInt(rng, 5, 300) * 1000);
    meta.deletionGracePeriodSeconds = 30;
    meta.finalizers = ['example.com/cleanup-hook'];
  }

  // The template's spec as admission and the scheduler leave it: the token volume and mounts, the service
  // account, the node, the default tolerations and the priority.
  const spec: K8sObject = { volumes: t.volumes };
  if (t.initContainers) spec.initContainers = t.initContainers;
  spec.containers = t.containers;
  spec.restartPolicy = t.restartPolicy;
  spec.terminationGracePeriodSeconds = t.spec.terminationGracePeriodSeconds;
  spec.dnsPolicy = t.spec.dnsPolicy;
  spec.serviceAccountName = t.spec.serviceAccountName;
  spec.serviceAccount = t.spec.serviceAccountName;
  if (scheduled) spec.nodeName = nodeName;
  spec.securityContext = t.spec.securityContext;
  spec.imagePullSecrets = t.spec.imagePullSecrets;
  spec.affinity = t.spec.affinity;
  spec.schedulerName = t.spec.schedulerName;
  spec.tolerations = TOLERATIONS;
  spec.priority = 0;
  spec.enableServiceLinks = t.spec.enableServiceLinks;
  spec.preemptionPolicy = 'PreemptLowerPriority';

  return { apiVersion: 'v1', kind: 'Pod', metadata: meta, spec, status };
}

function podStatus(
  ctx: SeedContext,
  t: PodTemplate,
  state: PodState,
  startedText: string,
  createdText: string,
  ip: string | undefined,
  nodeNo: number,
): K8sObject {
  const hostIP = nodeAddress(nodeNo);
  const rng = ctx.rng;
  if (state === 'pending') {
    return {
      phase: 'Pending',
      conditions: [
        cond(
          'PodScheduled',
          'False',
          createdText,
          'Unschedulable',
          `0/${ctx.nodes.length} nodes are available: ${ctx.nodes.length} Insufficient cpu. preemption: 0/${ctx.nodes.length} nodes are available: ${ctx.nodes.length} No preemption victims found for incoming pod.`,
        ),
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
        const last = {
          terminated: {
            exitCode: 137,
            reason: 'OOMKilled',
            startedAt: ago(finished + randInt(rng, 60, 3600)),
            finishedAt: ago(finished),
            containerID: containerID(ctx),
          },
        };
        statuses.push(
          containerStatus(
            ctx,
            c,
            t.imageIDs[i],
            { running: { startedAt: ago(finished - 1) } },
            true,
            randInt(rng, 1, 4),
            last,
            true,
          ),
        );
        break;
      }
      case 'crashLoop': {
        const finished = randInt(rng, 5, 300);
        const last = {
          terminated: {
            exitCode: 1,
            reason: 'Error',
            startedAt: ago(finished + 12),
            finishedAt: ago(finished),
            containerID: containerID(ctx),
          },
        };
        const waiting = {
          waiting: { reason: 'CrashLoopBackOff', message: `back-off 5m0s restarting failed container=${c.name}` },
        };
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], waiting, false, randInt(rng, 3, 250), last, false));
        allReady = false;
        break;
      }
      case 'creating':
        statuses.push(
          containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason: 'ContainerCreating' } }, false, 0, noLast, false),
        );
        phase = 'Pending';
        allReady = false;
        break;
      case 'imagePull': {
        const reason = pick(rng, ['ImagePullBackOff', 'ErrImagePull']);
        const message = `Back-off pulling image "${c.image}"`;
        statuses.push(
          containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason, message } }, false, 0, noLast, false),
        );
        phase = 'Pending';
        allReady = false;
        break;
      }
      case 'initializing':
        statuses.push(
          containerStatus(ctx, c, t.imageIDs[i], { waiting: { reason: 'PodInitializing' } }, false, 0, noLast, false),
        );
        phase = 'Pending';
        allReady = false;
        initialized = false;
        break;
      case 'completed':
      case 'error': {
        const exitCode = state === 'completed' ? 0 : 1;
        const terminated = {
          terminated: {
            exitCode,
            reason: state === 'completed' ? 'Completed' : 'Error',
            startedAt: startedText,
            finishedAt: ago(randInt(rng, 60, 86400)),
            containerID: containerID(ctx),
          },
        };
        statuses.push(containerStatus(ctx, c, t.imageIDs[i], terminated, false, 0, noLast, false));
        phase = state === 'completed' ? 'Succeeded' : 'Failed';
        allReady = false;
        break;
      }
    }
  });
  for (const c of t.initContainers ?? []) {
    const done = {
      terminated: {
        exitCode: 0,
        reason: 'Completed',
        startedAt: startedText,
        finishedAt: startedText,
        containerID: containerID(ctx),
      },
    };
    const waiting = { running: { startedAt: startedText } };
    initStatuses.push(
      containerStatus(ctx, c, BUSYBOX_IMAGE_ID, initialized ? done : waiting, initialized, 0, {}, initialized),
    );
  }
  const unready = t.containers.filter((_, i) => statuses[i] && !statuses[i].ready).map((c) => c.name);
  const notReadyMessage = `containers with unready status: [${unready.join(' ')}]`;
  const finished = phase === 'Succeeded' || phase === 'Failed';
  const conditions =
    allReady && initialized && !finished && state !== 'creating'
      ? (t.readyConditions ??= shared(
          podConditions(state, finished, initialized, allReady, startedText, createdText, notReadyMessage),
        ))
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

function podConditions(
  state: PodState,
  finished: boolean,
  initialized: boolean,
  allReady: boolean,
  startedText: string,
  createdText: string,
  notReadyMessage: string,
): K8sObject[] {
  return [
    cond('PodReadyToStartContainers', state === 'creating' || finished ? 'False' : 'True', startedText),
    cond(
      'Initialized',
      initialized ? 'True' : 'False',
      startedText,
      initialized ? (finished ? 'PodCompleted' : undefined) : 'ContainersNotInitialized',
      initialized ? undefined : 'containers with incomplete status: [wait-for-db]',
    ),
    allReady
      ? cond('Ready', 'True', startedText)
      : cond(
          'Ready',
          'False',
          startedText,
          finished ? 'PodCompleted' : 'ContainersNotReady',
          finished ? undefined : notReadyMessage,
        ),
    allReady
      ? cond('ContainersReady', 'True', startedText)
      : cond(
          'ContainersReady',
          'False',
          startedText,
          finished ? 'PodCompleted' : 'ContainersNotReady',
          finished ? undefined : notReadyMessage,
        ),
    cond('PodScheduled', 'True', createdText),
  ];
}

/** Pods of a template: `count` names with generated suffixes, states drawn from `mix`. */
export function podsOf(
  ctx: SeedContext,
  t: PodTemplate,
  prefix: string,
  count: number,
  mix: Partial<Record<PodState, number>>,
): K8sObject[] {
  const pods: K8sObject[] = [];
  for (let i = 0; i < count; i++) {
    pods.push(buildPod(ctx, t, `${prefix}${nameSuffix(ctx.rng)}`, weighted(ctx.rng, mix as Record<PodState, number>)));
  }
  return pods;
}
