// What the overview says about a pod and its containers, read from the pod's status as the cluster sent it.
import type { Health } from '../../bridge/types';
import { at, listAt, numberAt, objectAt, textAt } from './objectJson';

export interface PodSummaryInfo {
  status: string;
  health: Health;
  restarts: number;
  // The latest end of a container's previous run, as the cluster wrote the time.
  lastRestart?: string;
}

const warnStates = new Set(['Pending', 'ContainerCreating', 'PodInitializing', 'Terminating']);
const doneStates = new Set(['Succeeded', 'Completed']);

// A reason only counts when it says something.
const reasonAt = (status: unknown, state: string) => textAt(status, 'state', state, 'reason') || undefined;

function podStatusText(pod: unknown, regular: readonly unknown[]): string {
  const deletion = at(pod, 'metadata', 'deletionTimestamp');
  if (deletion !== undefined && deletion !== null) return 'Terminating';
  for (const state of ['waiting', 'terminated']) {
    const reason = regular.map((status) => reasonAt(status, state)).find((found) => found !== undefined);
    if (reason) return reason;
  }
  return textAt(pod, 'status', 'phase') || 'Unknown';
}

function podHealth(status: string, regular: readonly unknown[]): Health {
  if (status === 'Running') {
    return regular.length > 0 && regular.every((entry) => at(entry, 'ready') === true) ? 'ok' : 'warn';
  }
  if (warnStates.has(status)) return 'warn';
  if (doneStates.has(status)) return 'neutral';
  return 'error';
}

export function podSummary(pod: unknown): PodSummaryInfo {
  const regular = listAt(pod, 'status', 'containerStatuses');
  const statuses = [...regular, ...listAt(pod, 'status', 'initContainerStatuses')];
  let restarts = 0;
  let lastRestart: string | undefined;
  for (const entry of statuses) {
    restarts += numberAt(entry, 'restartCount') ?? 0;
    const finished = textAt(entry, 'lastState', 'terminated', 'finishedAt');
    if (finished !== undefined && (lastRestart === undefined || finished > lastRestart)) lastRestart = finished;
  }
  const status = podStatusText(pod, regular);
  return { status, health: podHealth(status, regular), restarts, lastRestart };
}

export const restartText = (restarts: number) =>
  restarts === 0 ? 'No restarts' : `Restarted ${restarts} time${restarts === 1 ? '' : 's'}`;

export interface ContainerStateInfo {
  dot: Health;
  // "state · reason · N restarts"
  line: string;
}

// How one container is doing; `status` is its entry of the pod's container statuses, if it has one.
export function containerState(status: unknown): ContainerStateInfo {
  const state = objectAt(status, 'state');
  const name = (state && Object.keys(state)[0]) ?? 'unknown';
  const reason = state ? textAt(state, name, 'reason') : undefined;
  const restarts = numberAt(status, 'restartCount') ?? 0;
  const line = [name, ...(reason ? [reason] : []), `${restarts} restarts`].join(' · ');
  return { dot: containerDot(status, name), line };
}

function containerDot(status: unknown, stateName: string): Health {
  if (at(status, 'ready') === true) return 'ok';
  if (stateName === 'running') return 'warn';
  if (stateName === 'terminated' && numberAt(status, 'state', 'terminated', 'exitCode') === 0) return 'neutral';
  return 'error';
}
