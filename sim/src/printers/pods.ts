// The pod row: readiness, the status reason computed from container states the way the
// server does, restarts with the age of the last one, and the wide placement columns.

import { COLUMNS } from './columns.js';
import { K8sObject, NONE, condition, humanDuration, int, list, parseTime, record, since, text } from './format.js';
import type { Printer, PrintOptions, TableRow, TableRowCondition } from './types.js';

const SUCCEEDED: TableRowCondition[] = [
  { type: 'Completed', status: 'True', reason: 'Succeeded', message: 'The pod has completed successfully.' },
];
const FAILED: TableRowCondition[] = [
  { type: 'Completed', status: 'True', reason: 'Failed', message: 'The pod failed.' },
];

function isRestartable(container: K8sObject | undefined): boolean {
  return container !== undefined && container.restartPolicy === 'Always';
}

/** The later of two optional times (milliseconds). */
function later(a: number | undefined, b: number | undefined): number | undefined {
  if (a === undefined) return b;
  if (b === undefined) return a;
  return b > a ? b : a;
}

function lastTermination(status: K8sObject): number | undefined {
  return parseTime(record(record(status.lastState).terminated).finishedAt);
}

function terminatedText(terminated: K8sObject, prefix: string): string {
  const reason = text(terminated.reason);
  if (reason !== '') return prefix + reason;
  const signal = int(terminated.signal);
  return signal !== 0 ? `${prefix}Signal:${signal}` : `${prefix}ExitCode:${int(terminated.exitCode)}`;
}

export function podRow(pod: K8sObject, opts: PrintOptions): TableRow {
  const spec = record(pod.spec);
  const status = record(pod.status);
  const meta = record(pod.metadata);
  const phase = text(status.phase);
  let reason = text(status.reason) || phase;
  for (const c of list(status.conditions)) {
    if (c.type === 'PodScheduled' && c.reason === 'SchedulingGated') reason = 'SchedulingGated';
  }

  const initSpecs = new Map<string, K8sObject>();
  let total = list(spec.containers).length;
  for (const c of list(spec.initContainers)) {
    initSpecs.set(text(c.name), c);
    if (isRestartable(c)) total++;
  }

  let ready = 0;
  let restarts = 0;
  let lastRestart: number | undefined;
  let sidecarRestarts = 0;
  let sidecarLastRestart: number | undefined;
  let initializing = false;
  const initStatuses = list(status.initContainerStatuses);
  const initCount = list(spec.initContainers).length;
  for (let i = 0; i < initStatuses.length; i++) {
    const cs = initStatuses[i];
    const state = record(cs.state);
    const terminated =
      state.terminated === undefined || state.terminated === null ? undefined : record(state.terminated);
    const waiting = state.waiting === undefined || state.waiting === null ? undefined : record(state.waiting);
    const restartable = isRestartable(initSpecs.get(text(cs.name)));
    restarts += int(cs.restartCount);
    lastRestart = later(lastRestart, lastTermination(cs));
    if (restartable) {
      sidecarRestarts += int(cs.restartCount);
      sidecarLastRestart = later(sidecarLastRestart, lastTermination(cs));
    }
    if (terminated !== undefined && int(terminated.exitCode) === 0) continue;
    if (restartable && cs.started === true) {
      if (cs.ready === true) ready++;
      continue;
    }
    if (terminated !== undefined) {
      reason = terminatedText(terminated, 'Init:');
    } else if (waiting !== undefined && text(waiting.reason) !== '' && waiting.reason !== 'PodInitializing') {
      reason = `Init:${text(waiting.reason)}`;
    } else {
      reason = `Init:${i}/${initCount}`;
    }
    initializing = true;
    break;
  }

  if (!initializing || condition(status.conditions, 'Initialized')?.status === 'True') {
    restarts = sidecarRestarts;
    lastRestart = sidecarLastRestart;
    let hasRunning = false;
    const statuses = list(status.containerStatuses);
    for (let i = statuses.length - 1; i >= 0; i--) {
      const cs = statuses[i];
      const state = record(cs.state);
      restarts += int(cs.restartCount);
      lastRestart = later(lastRestart, lastTermination(cs));
      const waiting = state.waiting === undefined || state.waiting === null ? undefined : record(state.waiting);
      const terminated =
        state.terminated === undefined || state.terminated === null ? undefined : record(state.terminated);
      if (waiting !== undefined && text(waiting.reason) !== '') {
        reason = text(waiting.reason);
      } else if (terminated !== undefined) {
        reason = terminatedText(terminated, '');
      } else if (cs.ready === true && state.running !== undefined && state.running !== null) {
        hasRunning = true;
        ready++;
      }
    }
    if (reason === 'Completed' && hasRunning) {
      reason = condition(status.conditions, 'Ready')?.status === 'True' ? 'Running' : 'NotReady';
    }
  }

  const deleting = meta.deletionTimestamp !== undefined && meta.deletionTimestamp !== null;
  if (deleting && status.reason === 'NodeLost') reason = 'Unknown';
  else if (deleting && phase !== 'Succeeded' && phase !== 'Failed') reason = 'Terminating';

  let restartsText = String(restarts);
  if (restarts !== 0 && lastRestart !== undefined) {
    restartsText = `${restarts} (${humanDuration(opts.now.getTime() - lastRestart)} ago)`;
  }

  const podIPs = list(status.podIPs);
  const podIP = (podIPs.length > 0 ? text(podIPs[0].ip) : '') || NONE;
  const gates = list(spec.readinessGates);
  let readinessGates = NONE;
  if (gates.length > 0) {
    const trueGates = gates.filter(
      (g) => condition(status.conditions, text(g.conditionType))?.status === 'True',
    ).length;
    readinessGates = `${trueGates}/${gates.length}`;
  }

  const row: TableRow = {
    cells: [
      text(meta.name),
      `${ready}/${total}`,
      reason,
      restartsText,
      since(meta.creationTimestamp, opts.now),
      podIP,
      text(spec.nodeName) || NONE,
      text(status.nominatedNodeName) || NONE,
      readinessGates,
    ],
  };
  if (phase === 'Succeeded') row.conditions = SUCCEEDED;
  else if (phase === 'Failed') row.conditions = FAILED;
  return row;
}

export const podPrinter: Printer = { columns: COLUMNS.pods, row: podRow };
