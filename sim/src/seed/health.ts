// The "health" scenario: nodes, pods and jobs in every state whose row the live tables mark as an error, next to
// near misses that must not count (warn, ok and neutral rows, and error states of objects being deleted). The
// distinct error states are the most recent; a bulk of older crash-looping pods makes the issues more than 50.

import type { K8sObject } from './meta.js';

const HOUR = 3_600_000;

function at(now: Date, hoursAgo: number): string {
  return new Date(now.getTime() - hoursAgo * HOUR).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function pod(
  name: string,
  created: string,
  status: K8sObject,
  extra: { deleting?: string; initContainers?: boolean } = {},
): K8sObject {
  const metadata: K8sObject = {
    name,
    namespace: 'demo',
    uid: `uid-${name}`,
    creationTimestamp: created,
    labels: { app: 'health' },
  };
  if (extra.deleting) {
    metadata.deletionTimestamp = extra.deleting;
    metadata.deletionGracePeriodSeconds = 30;
  }
  const spec: K8sObject = { nodeName: 'node-ready', containers: [{ name: 'app', image: 'example/app:1' }] };
  if (extra.initContainers) spec.initContainers = [{ name: 'init', image: 'example/init:1' }];
  return { apiVersion: 'v1', kind: 'Pod', metadata, spec, status };
}

function container(state: K8sObject, extra: K8sObject = {}): K8sObject {
  return { name: 'app', image: 'example/app:1', ready: false, restartCount: 0, started: false, state, ...extra };
}

const waiting = (reason: string) => ({ waiting: { reason } });
const terminated = (t: K8sObject) => ({
  terminated: { startedAt: '2024-01-01T00:00:00Z', finishedAt: '2024-01-01T00:01:00Z', ...t },
});

/** The pod states whose Status cell is an error, each as [name, status, options]. */
function failingPods(now: Date): K8sObject[] {
  const restarted = (hoursAgo: number) => ({
    restartCount: 4,
    lastState: { terminated: { exitCode: 1, reason: 'Error', finishedAt: at(now, hoursAgo) } },
  });
  const running = (cs: K8sObject) => ({ phase: 'Running', containerStatuses: [cs] });
  const cases: [string, K8sObject, { initContainers?: boolean }?][] = [
    ['crash-loop', running(container(waiting('CrashLoopBackOff'), restarted(0.5)))],
    ['image-pull-backoff', { phase: 'Pending', containerStatuses: [container(waiting('ImagePullBackOff'))] }],
    ['err-image-pull', { phase: 'Pending', containerStatuses: [container(waiting('ErrImagePull'))] }],
    ['config-error', { phase: 'Pending', containerStatuses: [container(waiting('CreateContainerConfigError'))] }],
    ['invalid-image', { phase: 'Pending', containerStatuses: [container(waiting('InvalidImageName'))] }],
    ['exited-error', running(container(terminated({ exitCode: 1, reason: 'Error' })))],
    ['oom-killed', running(container(terminated({ exitCode: 137, reason: 'OOMKilled' }), restarted(2)))],
    ['exit-code', running(container(terminated({ exitCode: 2 })))],
    ['signal', running(container(terminated({ exitCode: 0, signal: 9 })))],
    ['evicted', { phase: 'Failed', reason: 'Evicted', message: 'The node was low on resource: memory.' }],
    ['failed', { phase: 'Failed' }],
    ['unknown-phase', { phase: 'Unknown' }],
    [
      'not-ready',
      {
        phase: 'Running',
        reason: 'Completed',
        conditions: [{ type: 'Ready', status: 'False' }],
        containerStatuses: [container({ running: { startedAt: '2024-01-01T00:00:00Z' } }, { ready: true })],
      },
    ],
    [
      'init-crash-loop',
      {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', ready: false, restartCount: 3, state: waiting('CrashLoopBackOff') }],
      },
      { initContainers: true },
    ],
    [
      'init-error',
      {
        phase: 'Pending',
        initContainerStatuses: [
          { name: 'init', ready: false, restartCount: 0, state: terminated({ exitCode: 1, reason: 'Error' }) },
        ],
      },
      { initContainers: true },
    ],
    [
      'init-exit-code',
      {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', ready: false, restartCount: 0, state: terminated({ exitCode: 3 }) }],
      },
      { initContainers: true },
    ],
    [
      'scheduling-gated',
      { phase: 'Pending', conditions: [{ type: 'PodScheduled', status: 'False', reason: 'SchedulingGated' }] },
    ],
  ];
  return cases.map(([name, status, extra], i) => pod(`err-${name}`, at(now, 1 + i * 0.25), status, extra));
}

/** Rows that are warn, ok or neutral; and error states that do not count because the object is being deleted. */
function nearMissPods(now: Date): K8sObject[] {
  const created = at(now, 0.1);
  const cs = (state: K8sObject, ready: boolean) => container(state, { ready, started: ready });
  const up = { running: { startedAt: '2024-01-01T00:00:00Z' } };
  return [
    pod('near-running', created, {
      phase: 'Running',
      conditions: [{ type: 'Ready', status: 'True' }],
      containerStatuses: [cs(up, true)],
    }),
    pod('near-running-unready', created, { phase: 'Running', containerStatuses: [cs(up, false)] }),
    pod('near-pending', created, { phase: 'Pending' }),
    pod('near-creating', created, { phase: 'Pending', containerStatuses: [cs(waiting('ContainerCreating'), false)] }),
    pod('near-pod-initializing', created, {
      phase: 'Pending',
      containerStatuses: [cs(waiting('PodInitializing'), false)],
    }),
    pod(
      'near-init-waiting',
      created,
      {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', ready: false, restartCount: 0, state: { waiting: {} } }],
      },
      { initContainers: true },
    ),
    pod('near-completed', created, {
      phase: 'Succeeded',
      containerStatuses: [cs(terminated({ exitCode: 0, reason: 'Completed' }), false)],
    }),
    pod('near-succeeded', created, { phase: 'Succeeded' }),
    pod(
      'near-crash-loop-deleting',
      created,
      { phase: 'Running', containerStatuses: [cs(waiting('CrashLoopBackOff'), false)] },
      { deleting: at(now, -0.01) },
    ),
    pod('near-failed-deleting', created, { phase: 'Failed' }, { deleting: at(now, -0.01) }),
  ];
}

/** Old crash-looping pods, never restarted, so that they sort after every distinct state. */
function bulkPods(now: Date, count: number): K8sObject[] {
  return Array.from({ length: count }, (_, i) =>
    pod(`bulk-${String(i).padStart(3, '0')}`, at(now, 100 + i), {
      phase: 'Running',
      containerStatuses: [container(waiting('CrashLoopBackOff'))],
    }),
  );
}

function node(
  name: string,
  ready: 'True' | 'False' | undefined,
  opts: { cordoned?: boolean; deleting?: boolean } = {},
): K8sObject {
  const metadata: K8sObject = {
    name,
    uid: `uid-${name}`,
    creationTimestamp: '2024-01-01T00:00:00Z',
    labels: { 'kubernetes.io/hostname': name },
  };
  if (opts.deleting) metadata.deletionTimestamp = '2030-01-01T00:00:00Z';
  const conditions =
    ready === undefined
      ? []
      : [{ type: 'Ready', status: ready, reason: ready === 'True' ? 'KubeletReady' : 'KubeletNotReady' }];
  return {
    apiVersion: 'v1',
    kind: 'Node',
    metadata,
    spec: opts.cordoned ? { unschedulable: true } : {},
    status: {
      conditions,
      addresses: [{ type: 'InternalIP', address: '10.0.0.1' }],
      nodeInfo: {
        kubeletVersion: 'v1.36.0',
        kernelVersion: '6.1.0',
        osImage: 'Debian',
        containerRuntimeVersion: 'containerd://2.0.0',
        architecture: 'amd64',
      },
    },
  };
}

function job(name: string, created: string, condition: string | undefined, deleting = false): K8sObject {
  const metadata: K8sObject = { name, namespace: 'team-a', uid: `uid-${name}`, creationTimestamp: created };
  if (deleting) metadata.deletionTimestamp = '2030-01-01T00:00:00Z';
  const conditions = condition ? [{ type: condition, status: 'True' }] : [];
  return {
    apiVersion: 'batch/v1',
    kind: 'Job',
    metadata,
    spec: {
      completions: 1,
      parallelism: 1,
      template: { spec: { containers: [{ name: 'j', image: 'example/job:1' }] } },
    },
    status: { conditions },
  };
}

export interface HealthObjects {
  pods: K8sObject[];
  nodes: K8sObject[];
  jobs: K8sObject[];
}

/** The scenario's objects; `bulk` old crash-looping pods are added to the distinct states. */
export function healthScenario(now: Date, bulk = 40): HealthObjects {
  return {
    pods: [...failingPods(now), ...nearMissPods(now), ...bulkPods(now, bulk)],
    nodes: [
      node('node-ready', 'True'),
      node('near-node-cordoned', 'True', { cordoned: true }),
      node('near-node-not-ready-deleting', 'False', { deleting: true }),
      node('err-node-not-ready', 'False'),
      node('err-node-unknown', undefined),
      node('err-node-not-ready-cordoned', 'False', { cordoned: true }),
    ],
    jobs: [
      job('err-job-failed', at(now, 3), 'Failed'),
      job('err-job-failure-target', at(now, 4), 'FailureTarget'),
      job('near-job-complete', at(now, 0.2), 'Complete'),
      job('near-job-success-criteria', at(now, 0.2), 'SuccessCriteriaMet'),
      job('near-job-suspended', at(now, 0.2), 'Suspended'),
      job('near-job-running', at(now, 0.2), undefined),
      job('near-job-failed-deleting', at(now, 0.2), 'Failed', true),
    ],
  };
}
