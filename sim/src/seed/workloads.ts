// Seeded workloads with the objects they own: Deployments with their ReplicaSets and pods,
// StatefulSets with pods, revisions and claims, DaemonSets, Jobs, CronJobs and autoscalers.
// Each status is computed from the pods it owns, so the tables agree with one another.

import {
  type K8sObject,
  type SeedContext,
  createdBefore,
  fields,
  managedField,
  metadata,
  ownerRef,
  rfc3339,
  shared,
} from './meta.js';
import { SERVICE_POD_MIX, type PodState, type PodTemplate, buildPod, podTemplate, podsOf } from './pods.js';
import { nameSuffix, pick, randInt, templateHash, uuid } from './rng.js';

export const APP_NAMES = [
  'web',
  'api',
  'auth',
  'billing',
  'cart',
  'catalog',
  'checkout',
  'search',
  'gateway',
  'notifier',
  'ledger',
  'inventory',
  'payments',
  'profile',
  'reports',
  'scheduler',
  'mailer',
  'frontend',
  'orders',
  'metrics',
] as const;

const IMAGES: Record<string, string> = {
  web: 'nginx:1.25.3',
  frontend: 'nginx:1.25.3',
  gateway: 'envoyproxy/envoy:v1.29.1',
};

/** The image of an app; numbered copies of an app ("web-3") run the same image. */
function imageFor(app: string): string {
  const base = app.replace(/-\d+$/, '');
  return IMAGES[base] ?? `ghcr.io/example/${base}:2.${base.length % 5}.${base.charCodeAt(0) % 10}`;
}

/** A unique workload name: the app names first, then numbered ones. */
export function workloadName(index: number): string {
  const base = APP_NAMES[index % APP_NAMES.length];
  return index < APP_NAMES.length ? base : `${base}-${Math.floor(index / APP_NAMES.length)}`;
}

function readyCount(pods: K8sObject[]): number {
  return pods.filter((p) => p.status.conditions?.some((c: K8sObject) => c.type === 'Ready' && c.status === 'True'))
    .length;
}

function progressing(time: string, reason: string, message: string): K8sObject {
  return { type: 'Progressing', status: 'True', lastUpdateTime: time, lastTransitionTime: time, reason, message };
}

function podTemplateSpec(t: PodTemplate, labels: Record<string, string>): K8sObject {
  return { metadata: { creationTimestamp: null, labels, annotations: t.annotations }, spec: t.spec };
}

const DEPLOYMENT_FIELDS = shared(
  fields([
    'metadata labels app',
    'spec progressDeadlineSeconds',
    'spec replicas',
    'spec revisionHistoryLimit',
    'spec selector',
    'spec strategy rollingUpdate maxSurge',
    'spec strategy rollingUpdate maxUnavailable',
    'spec strategy type',
    'spec template metadata labels app',
    'spec template spec containers',
  ]),
);
const DEPLOYMENT_STATUS_FIELDS = shared(
  fields([
    'status availableReplicas',
    'status conditions',
    'status observedGeneration',
    'status readyReplicas',
    'status replicas',
    'status updatedReplicas',
  ]),
);

export interface DeploymentBundle {
  deployment: K8sObject;
  replicaSets: K8sObject[];
  pods: K8sObject[];
}

/** A Deployment with `replicas` pods in its current ReplicaSet and an old, scaled-down one. */
export function deploymentBundle(
  ctx: SeedContext,
  namespace: string,
  app: string,
  replicas: number,
  mix: Partial<Record<PodState, number>> = SERVICE_POD_MIX,
): DeploymentBundle {
  const created = createdBefore(ctx);
  const uid = uuid(ctx.rng);
  const hash = templateHash(ctx.rng);
  const oldHash = templateHash(ctx.rng);
  const rsName = `${app}-${hash}`;
  const rsUid = uuid(ctx.rng);
  const image = imageFor(app);
  const t = podTemplate(ctx, {
    app,
    namespace,
    image,
    owner: { apiVersion: 'apps/v1', kind: 'ReplicaSet', name: rsName, uid: rsUid },
    labels: { 'pod-template-hash': hash },
    sidecar: ctx.rng() < 0.2,
    init: ctx.rng() < 0.1,
  });
  const pods = podsOf(ctx, t, `${rsName}-`, replicas, mix);
  const ready = readyCount(pods);
  const time = rfc3339(created);
  const selector = { matchLabels: { app } };
  const generation = randInt(ctx.rng, 1, 6);
  const deployment: K8sObject = {
    apiVersion: 'apps/v1',
    kind: 'Deployment',
    metadata: metadata(ctx, {
      name: app,
      namespace,
      uid,
      generation,
      created,
      labels: { app },
      annotations: { 'deployment.kubernetes.io/revision': String(generation) },
      managedFields: [
        managedField('kubectl-client-side-apply', created, DEPLOYMENT_FIELDS, 'apps/v1'),
        managedField('kube-controller-manager', created + 30000, DEPLOYMENT_STATUS_FIELDS, 'apps/v1', 'status'),
      ],
    }),
    spec: {
      replicas,
      selector,
      template: podTemplateSpec(t, { app }),
      strategy: { type: 'RollingUpdate', rollingUpdate: { maxUnavailable: '25%', maxSurge: '25%' } },
      revisionHistoryLimit: 10,
      progressDeadlineSeconds: 600,
    },
    status: {
      observedGeneration: generation,
      replicas,
      updatedReplicas: replicas,
      readyReplicas: ready,
      availableReplicas: ready,
      conditions: [
        ready === replicas
          ? {
              type: 'Available',
              status: 'True',
              lastUpdateTime: time,
              lastTransitionTime: time,
              reason: 'MinimumReplicasAvailable',
              message: 'Deployment has minimum availability.',
            }
          : {
              type: 'Available',
              status: 'False',
              lastUpdateTime: time,
              lastTransitionTime: time,
              reason: 'MinimumReplicasUnavailable',
              message: 'Deployment does not have minimum availability.',
            },
        progressing(time, 'NewReplicaSetAvailable', `ReplicaSet "${rsName}" has successfully progressed.`),
      ],
    },
  };
  // The server leaves zero counts out.
  if (replicas > ready) deployment.status.unavailableReplicas = replicas - ready;
  if (ready === 0) delete deployment.status.readyReplicas;
  const rs = (name: string, rsHash: string, rsUidValue: string, count: number, readyPods: number): K8sObject => ({
    apiVersion: 'apps/v1',
    kind: 'ReplicaSet',
    metadata: metadata(ctx, {
      name,
      namespace,
      uid: rsUidValue,
      generation: 1,
      created: created + 1000,
      labels: { app, 'pod-template-hash': rsHash },
      annotations: {
        'deployment.kubernetes.io/desired-replicas': String(replicas),
        'deployment.kubernetes.io/max-replicas': String(replicas + Math.ceil(replicas / 4)),
        'deployment.kubernetes.io/revision': String(generation),
      },
      ownerReferences: [ownerRef('apps/v1', 'Deployment', app, uid)],
      managedFields: [managedField('kube-controller-manager', created + 1000, DEPLOYMENT_FIELDS, 'apps/v1')],
    }),
    spec: {
      replicas: count,
      selector: { matchLabels: { app, 'pod-template-hash': rsHash } },
      template: podTemplateSpec(t, { app, 'pod-template-hash': rsHash }),
    },
    status:
      count === 0
        ? { replicas: 0, observedGeneration: 1 }
        : {
            replicas: count,
            fullyLabeledReplicas: count,
            readyReplicas: readyPods,
            availableReplicas: readyPods,
            observedGeneration: 1,
          },
  });
  return {
    deployment,
    replicaSets: [rs(rsName, hash, rsUid, replicas, ready), rs(`${app}-${oldHash}`, oldHash, uuid(ctx.rng), 0, 0)],
    pods,
  };
}

function controllerRevision(
  ctx: SeedContext,
  namespace: string,
  owner: K8sObject,
  hash: string,
  created: number,
): K8sObject {
  return {
    apiVersion: 'apps/v1',
    kind: 'ControllerRevision',
    metadata: metadata(ctx, {
      name: `${owner.metadata.name}-${hash}`,
      namespace,
      created,
      labels: { app: owner.metadata.name, 'controller.kubernetes.io/hash': hash },
      ownerReferences: [ownerRef('apps/v1', owner.kind, owner.metadata.name, owner.metadata.uid)],
    }),
    data: { spec: { template: { $patch: 'replace', ...owner.spec.template } } },
    revision: 1,
  };
}

export interface StatefulSetBundle {
  statefulSet: K8sObject;
  controllerRevision: K8sObject;
  pods: K8sObject[];
  claims: K8sObject[];
}

/** A StatefulSet with ordinal pods and one bound claim per pod. */
export function statefulSetBundle(
  ctx: SeedContext,
  namespace: string,
  app: string,
  replicas: number,
  storageClass: string,
): StatefulSetBundle {
  const created = createdBefore(ctx);
  const uid = uuid(ctx.rng);
  const hash = templateHash(ctx.rng);
  const t = podTemplate(ctx, {
    app,
    namespace,
    image: pick(ctx.rng, ['postgres:16.1', 'redis:7.2.4', 'mongo:7.0.5']),
    owner: { apiVersion: 'apps/v1', kind: 'StatefulSet', name: app, uid },
    labels: { 'controller-revision-hash': `${app}-${hash}`, 'statefulset.kubernetes.io/pod-name': app },
  });
  const pods = Array.from({ length: replicas }, (_, i) => {
    const pod = buildPod(ctx, t, `${app}-${i}`, ctx.rng() < 0.9 ? 'running' : 'restarted');
    pod.metadata.labels = {
      ...pod.metadata.labels,
      'statefulset.kubernetes.io/pod-name': `${app}-${i}`,
      'apps.kubernetes.io/pod-index': String(i),
    };
    return pod;
  });
  const ready = readyCount(pods);
  const statefulSet: K8sObject = {
    apiVersion: 'apps/v1',
    kind: 'StatefulSet',
    metadata: metadata(ctx, { name: app, namespace, uid, generation: 1, created, labels: { app } }),
    spec: {
      replicas,
      selector: { matchLabels: { app } },
      template: podTemplateSpec(t, { app }),
      volumeClaimTemplates: [
        {
          apiVersion: 'v1',
          kind: 'PersistentVolumeClaim',
          metadata: { name: 'data', creationTimestamp: null },
          spec: {
            accessModes: ['ReadWriteOnce'],
            resources: { requests: { storage: '10Gi' } },
            storageClassName: storageClass,
            volumeMode: 'Filesystem',
          },
          status: { phase: 'Pending' },
        },
      ],
      serviceName: app,
      podManagementPolicy: 'OrderedReady',
      updateStrategy: { type: 'RollingUpdate', rollingUpdate: { partition: 0 } },
      revisionHistoryLimit: 10,
      persistentVolumeClaimRetentionPolicy: { whenDeleted: 'Retain', whenScaled: 'Retain' },
    },
    status: {
      observedGeneration: 1,
      replicas,
      readyReplicas: ready,
      currentReplicas: replicas,
      updatedReplicas: replicas,
      currentRevision: `${app}-${hash}`,
      updateRevision: `${app}-${hash}`,
      collisionCount: 0,
      availableReplicas: ready,
    },
  };
  const claims = pods.map((pod) => ({
    apiVersion: 'v1',
    kind: 'PersistentVolumeClaim',
    metadata: metadata(ctx, {
      name: `data-${pod.metadata.name}`,
      namespace,
      created,
      labels: { app },
      annotations: { 'pv.kubernetes.io/bind-completed': 'yes', 'pv.kubernetes.io/bound-by-controller': 'yes' },
      finalizers: ['kubernetes.io/pvc-protection'],
    }),
    spec: {
      accessModes: ['ReadWriteOnce'],
      resources: { requests: { storage: '10Gi' } },
      volumeName: `pvc-${uuid(ctx.rng)}`,
      storageClassName: storageClass,
      volumeMode: 'Filesystem',
    },
    status: { phase: 'Bound', accessModes: ['ReadWriteOnce'], capacity: { storage: '10Gi' } },
  }));
  return {
    statefulSet,
    controllerRevision: controllerRevision(ctx, namespace, statefulSet, hash, created),
    pods,
    claims,
  };
}

export interface DaemonSetBundle {
  daemonSet: K8sObject;
  controllerRevision: K8sObject;
  pods: K8sObject[];
}

/** A DaemonSet with one pod per schedulable node; pods on unready nodes are not running. */
export function daemonSetBundle(ctx: SeedContext, namespace: string, app: string, nodes: K8sObject[]): DaemonSetBundle {
  const created = createdBefore(ctx);
  const uid = uuid(ctx.rng);
  const hash = templateHash(ctx.rng);
  const t = podTemplate(ctx, {
    app,
    namespace,
    image: app === 'node-agent' ? 'prom/node-exporter:v1.7.0' : 'fluent/fluent-bit:2.2.0',
    owner: { apiVersion: 'apps/v1', kind: 'DaemonSet', name: app, uid },
    labels: { 'controller-revision-hash': hash, 'pod-template-generation': '1' },
  });
  const pods = nodes.map((node, i) => {
    const nodeReady = node.status.conditions.some((c: K8sObject) => c.type === 'Ready' && c.status === 'True');
    const pod = buildPod(
      { ...ctx, nodes: [node.metadata.name] },
      t,
      `${app}-${nameSuffix(ctx.rng)}`,
      nodeReady ? 'running' : i % 2 ? 'creating' : 'crashLoop',
    );
    return pod;
  });
  const ready = readyCount(pods);
  const daemonSet: K8sObject = {
    apiVersion: 'apps/v1',
    kind: 'DaemonSet',
    metadata: metadata(ctx, {
      name: app,
      namespace,
      uid,
      generation: 1,
      created,
      labels: { app },
      annotations: { 'deprecated.daemonset.template.generation': '1' },
    }),
    spec: {
      selector: { matchLabels: { app } },
      template: {
        ...podTemplateSpec(t, { app }),
        spec: { ...podTemplateSpec(t, { app }).spec, nodeSelector: { 'kubernetes.io/os': 'linux' } },
      },
      updateStrategy: { type: 'RollingUpdate', rollingUpdate: { maxUnavailable: 1, maxSurge: 0 } },
      revisionHistoryLimit: 10,
    },
    status: {
      currentNumberScheduled: pods.length,
      numberMisscheduled: 0,
      desiredNumberScheduled: pods.length,
      numberReady: ready,
      observedGeneration: 1,
      updatedNumberScheduled: pods.length,
      numberAvailable: ready,
    },
  };
  if (pods.length > ready) daemonSet.status.numberUnavailable = pods.length - ready;
  return { daemonSet, controllerRevision: controllerRevision(ctx, namespace, daemonSet, hash, created), pods };
}

export type JobOutcome = 'complete' | 'failed' | 'running';

export interface JobBundle {
  job: K8sObject;
  pods: K8sObject[];
}

/** A Job and its pod; a failed job ran out of retries, a complete one took seconds to minutes. */
export function jobBundle(
  ctx: SeedContext,
  namespace: string,
  name: string,
  outcome: JobOutcome,
  owner?: K8sObject,
): JobBundle {
  const created = owner === undefined ? createdBefore(ctx) : ctx.now - randInt(ctx.rng, 60, 86400) * 1000;
  const uid = uuid(ctx.rng);
  const controllerLabels = {
    'batch.kubernetes.io/controller-uid': uid,
    'batch.kubernetes.io/job-name': name,
    'controller-uid': uid,
    'job-name': name,
  };
  const t = podTemplate(ctx, {
    app: name,
    namespace,
    image: 'busybox:1.36',
    owner: { apiVersion: 'batch/v1', kind: 'Job', name, uid },
    labels: controllerLabels,
    restartPolicy: 'Never',
  });
  const podState: PodState = outcome === 'complete' ? 'completed' : outcome === 'failed' ? 'error' : 'running';
  const pods = [buildPod(ctx, t, `${name}-${nameSuffix(ctx.rng)}`, podState)];
  const start = created + 1000;
  const end = start + randInt(ctx.rng, 5, 600) * 1000;
  const status: K8sObject = { startTime: rfc3339(start) };
  if (outcome === 'complete') {
    Object.assign(status, {
      completionTime: rfc3339(end),
      succeeded: 1,
      terminating: 0,
      uncountedTerminatedPods: {},
      ready: 0,
      conditions: [
        {
          type: 'SuccessCriteriaMet',
          status: 'True',
          lastProbeTime: rfc3339(end),
          lastTransitionTime: rfc3339(end),
          reason: 'CompletionsReached',
          message: 'Reached expected number of succeeded pods',
        },
        {
          type: 'Complete',
          status: 'True',
          lastProbeTime: rfc3339(end),
          lastTransitionTime: rfc3339(end),
          reason: 'CompletionsReached',
          message: 'Reached expected number of succeeded pods',
        },
      ],
    });
  } else if (outcome === 'failed') {
    Object.assign(status, {
      failed: 1,
      terminating: 0,
      uncountedTerminatedPods: {},
      ready: 0,
      conditions: [
        {
          type: 'FailureTarget',
          status: 'True',
          lastProbeTime: rfc3339(end),
          lastTransitionTime: rfc3339(end),
          reason: 'BackoffLimitExceeded',
          message: 'Job has reached the specified backoff limit',
        },
        {
          type: 'Failed',
          status: 'True',
          lastProbeTime: rfc3339(end),
          lastTransitionTime: rfc3339(end),
          reason: 'BackoffLimitExceeded',
          message: 'Job has reached the specified backoff limit',
        },
      ],
    });
  } else {
    Object.assign(status, { active: 1, terminating: 0, uncountedTerminatedPods: {}, ready: readyCount(pods) });
  }
  const job: K8sObject = {
    apiVersion: 'batch/v1',
    kind: 'Job',
    metadata: metadata(ctx, {
      name,
      namespace,
      uid,
      generation: 1,
      created,
      labels: { ...controllerLabels },
      ownerReferences:
        owner === undefined ? undefined : [ownerRef('batch/v1', 'CronJob', owner.metadata.name, owner.metadata.uid)],
    }),
    spec: {
      parallelism: 1,
      completions: 1,
      backoffLimit: outcome === 'failed' ? 0 : 6,
      selector: { matchLabels: { 'batch.kubernetes.io/controller-uid': uid } },
      manualSelector: false,
      template: podTemplateSpec(t, controllerLabels),
      completionMode: 'NonIndexed',
      suspend: false,
      podReplacementPolicy: 'TerminatingOrFailed',
    },
    status,
  };
  return { job, pods };
}

/** A CronJob; some are suspended or pinned to a time zone, most ran at their last slot. */
export function cronJob(ctx: SeedContext, namespace: string, name: string): K8sObject {
  const created = createdBefore(ctx);
  const schedule = pick(ctx.rng, ['0 2 * * *', '*/15 * * * *', '30 */6 * * *', '0 0 * * 0', '*/5 * * * *']);
  const suspend = ctx.rng() < 0.2;
  const spec: K8sObject = { schedule };
  if (ctx.rng() < 0.3) spec.timeZone = pick(ctx.rng, ['Europe/Berlin', 'America/New_York', 'Asia/Tokyo']);
  Object.assign(spec, {
    concurrencyPolicy: 'Forbid',
    suspend,
    jobTemplate: {
      metadata: { creationTimestamp: null },
      spec: {
        template: {
          metadata: { creationTimestamp: null },
          spec: {
            containers: [
              {
                name,
                image: 'busybox:1.36',
                command: ['sh', '-c', `echo ${name}`],
                resources: {},
                terminationMessagePath: '/dev/termination-log',
                terminationMessagePolicy: 'File',
                imagePullPolicy: 'IfNotPresent',
              },
            ],
            restartPolicy: 'OnFailure',
            terminationGracePeriodSeconds: 30,
            dnsPolicy: 'ClusterFirst',
            securityContext: {},
            schedulerName: 'default-scheduler',
          },
        },
      },
    },
    successfulJobsHistoryLimit: 3,
    failedJobsHistoryLimit: 1,
  });
  const status: K8sObject = {};
  if (!suspend && ctx.rng() < 0.85) {
    const last = Math.max(created, ctx.now - randInt(ctx.rng, 60, 86400) * 1000);
    status.lastScheduleTime = rfc3339(last);
    status.lastSuccessfulTime = rfc3339(last + 20000);
  }
  return {
    apiVersion: 'batch/v1',
    kind: 'CronJob',
    metadata: metadata(ctx, { name, namespace, generation: 1, created }),
    spec,
    status,
  };
}

/** An autoscaler of a Deployment: CPU utilisation, sometimes memory too, and current values
 *  unless the metrics are not available yet. */
export function autoscaler(ctx: SeedContext, deployment: K8sObject): K8sObject {
  const name = deployment.metadata.name;
  const replicas = deployment.spec.replicas;
  const withMemory = ctx.rng() < 0.5;
  const known = ctx.rng() < 0.8;
  const cpu = randInt(ctx.rng, 5, 120);
  const metrics: K8sObject[] = [
    {
      type: 'Resource',
      resource: { name: 'cpu', target: { type: 'Utilization', averageUtilization: pick(ctx.rng, [60, 70, 80]) } },
    },
  ];
  if (withMemory)
    metrics.push({
      type: 'Resource',
      resource: { name: 'memory', target: { type: 'AverageValue', averageValue: '512Mi' } },
    });
  const maxReplicas = Math.max(replicas, randInt(ctx.rng, 3, 12));
  const status: K8sObject = { currentReplicas: replicas, desiredReplicas: replicas };
  if (known) {
    status.currentMetrics = [
      {
        type: 'Resource',
        resource: { name: 'cpu', current: { averageValue: `${cpu * 2}m`, averageUtilization: cpu } },
      },
    ];
    if (withMemory)
      status.currentMetrics.push({
        type: 'Resource',
        resource: { name: 'memory', current: { averageValue: String(randInt(ctx.rng, 100, 600) * 1048576) } },
      });
  }
  const created = Date.parse(deployment.metadata.creationTimestamp) + 5000;
  const time = rfc3339(created);
  status.conditions = known
    ? [
        {
          type: 'AbleToScale',
          status: 'True',
          lastTransitionTime: time,
          reason: 'ReadyForNewScale',
          message: 'recommended size matches current size',
        },
        {
          type: 'ScalingActive',
          status: 'True',
          lastTransitionTime: time,
          reason: 'ValidMetricFound',
          message:
            'the HPA was able to successfully calculate a replica count from cpu resource utilization (percentage of request)',
        },
      ]
    : [
        {
          type: 'AbleToScale',
          status: 'True',
          lastTransitionTime: time,
          reason: 'SucceededGetScale',
          message: "the HPA controller was able to get the target's current scale",
        },
        {
          type: 'ScalingActive',
          status: 'False',
          lastTransitionTime: time,
          reason: 'FailedGetResourceMetric',
          message:
            'the HPA was unable to compute the replica count: failed to get cpu utilization: unable to get metrics for resource cpu: no metrics returned from resource metrics API',
        },
      ];
  return {
    apiVersion: 'autoscaling/v2',
    kind: 'HorizontalPodAutoscaler',
    metadata: metadata(ctx, { name, namespace: deployment.metadata.namespace, created }),
    spec: {
      scaleTargetRef: { kind: 'Deployment', name, apiVersion: 'apps/v1' },
      minReplicas: Math.min(replicas, 2) || 1,
      maxReplicas,
      metrics,
    },
    status,
  };
}
