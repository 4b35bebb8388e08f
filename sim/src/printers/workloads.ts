// Rows of the apps, batch and autoscaling kinds.

import { COLUMNS } from './columns.js';
import {
  K8sObject,
  NONE,
  containerCells,
  formatLabels,
  formatSelector,
  humanDuration,
  int,
  list,
  parseTime,
  record,
  selectorText,
  since,
  text,
} from './format.js';
import type { Printer, PrintOptions } from './types.js';

function name(o: K8sObject): string {
  return text(record(o.metadata).name);
}

function age(o: K8sObject, opts: PrintOptions): string {
  return since(record(o.metadata).creationTimestamp, opts.now);
}

function template(o: K8sObject): K8sObject {
  return record(record(record(o.spec).template).spec);
}

export const deploymentPrinter: Printer = {
  columns: COLUMNS.deployments,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    const [containers, images] = containerCells(template(o));
    return {
      cells: [
        name(o),
        `${int(status.readyReplicas)}/${int(spec.replicas)}`,
        int(status.updatedReplicas),
        int(status.availableReplicas),
        age(o, opts),
        containers,
        images,
        selectorText(spec.selector) ?? '<invalid>',
      ],
    };
  },
};

export const replicaSetPrinter: Printer = {
  columns: COLUMNS.replicasets,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    const [containers, images] = containerCells(template(o));
    return {
      cells: [
        name(o),
        int(spec.replicas),
        int(status.replicas),
        int(status.readyReplicas),
        age(o, opts),
        containers,
        images,
        formatSelector(spec.selector),
      ],
    };
  },
};

export const statefulSetPrinter: Printer = {
  columns: COLUMNS.statefulsets,
  row(o, opts) {
    const [containers, images] = containerCells(template(o));
    return {
      cells: [
        name(o),
        `${int(record(o.status).readyReplicas)}/${int(record(o.spec).replicas)}`,
        age(o, opts),
        containers,
        images,
      ],
    };
  },
};

export const daemonSetPrinter: Printer = {
  columns: COLUMNS.daemonsets,
  row(o, opts) {
    const status = record(o.status);
    const [containers, images] = containerCells(template(o));
    return {
      cells: [
        name(o),
        int(status.desiredNumberScheduled),
        int(status.currentNumberScheduled),
        int(status.numberReady),
        int(status.updatedNumberScheduled),
        int(status.numberAvailable),
        formatLabels(template(o).nodeSelector),
        age(o, opts),
        containers,
        images,
        formatSelector(record(o.spec).selector),
      ],
    };
  },
};

export const controllerRevisionPrinter: Printer = {
  columns: COLUMNS.controllerrevisions,
  row(o, opts) {
    const owner = list(record(o.metadata).ownerReferences).find((r) => r.controller === true);
    let controller = NONE;
    if (owner !== undefined) {
      const apiVersion = text(owner.apiVersion);
      const group = apiVersion.includes('/') ? apiVersion.slice(0, apiVersion.indexOf('/')) : '';
      const kind = text(owner.kind);
      const groupKind = group === '' ? kind : `${kind}.${group}`;
      controller = groupKind === '' ? text(owner.name) : `${groupKind.toLowerCase()}/${text(owner.name)}`;
    }
    return { cells: [name(o), controller, int(o.revision), age(o, opts)] };
  },
};

function trueCondition(o: K8sObject, type: string): boolean {
  return list(record(o.status).conditions).some((c) => c.type === type && c.status === 'True');
}

function jobStatus(o: K8sObject): string {
  if (trueCondition(o, 'Complete')) return 'Complete';
  if (trueCondition(o, 'Failed')) return 'Failed';
  const deletion = record(o.metadata).deletionTimestamp;
  if (deletion !== undefined && deletion !== null) return 'Terminating';
  if (trueCondition(o, 'Suspended')) return 'Suspended';
  if (trueCondition(o, 'FailureTarget')) return 'FailureTarget';
  if (trueCondition(o, 'SuccessCriteriaMet')) return 'SuccessCriteriaMet';
  return 'Running';
}

export const jobPrinter: Printer = {
  columns: COLUMNS.jobs,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    let completions: string;
    if (typeof spec.completions === 'number') {
      completions = `${int(status.succeeded)}/${int(spec.completions)}`;
    } else {
      const parallelism = int(spec.parallelism);
      completions = parallelism > 1 ? `${int(status.succeeded)}/1 of ${parallelism}` : `${int(status.succeeded)}/1`;
    }
    const start = parseTime(status.startTime);
    const completion = parseTime(status.completionTime);
    let duration = '';
    if (start !== undefined) {
      duration = humanDuration((completion ?? opts.now.getTime()) - start);
    }
    const [containers, images] = containerCells(template(o));
    const cells: unknown[] = [name(o)];
    if (opts.profile === 'v1.36') cells.push(jobStatus(o));
    cells.push(completions, duration, age(o, opts), containers, images, formatSelector(spec.selector));
    return { cells };
  },
};

export const cronJobPrinter: Printer = {
  columns: COLUMNS.cronjobs,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    const jobSpec = record(record(spec.jobTemplate).spec);
    const lastSchedule = status.lastScheduleTime ? since(status.lastScheduleTime, opts.now) : NONE;
    const suspend = typeof spec.suspend === 'boolean' ? (spec.suspend ? 'True' : 'False') : '<unset>';
    const [containers, images] = containerCells(record(record(jobSpec.template).spec));
    const cells: unknown[] = [name(o), text(spec.schedule)];
    if (opts.profile === 'v1.36') cells.push(typeof spec.timeZone === 'string' ? spec.timeZone : NONE);
    cells.push(
      suspend,
      list(status.active).length,
      lastSchedule,
      age(o, opts),
      containers,
      images,
      formatSelector(jobSpec.selector),
    );
    return { cells };
  },
};

// --- HorizontalPodAutoscaler (autoscaling/v2) ---

/** Metric source member of each metric type, and where its name is. */
const METRIC_SOURCES: Record<string, string> = {
  Resource: 'resource',
  ContainerResource: 'containerResource',
  Pods: 'pods',
  Object: 'object',
  External: 'external',
};

function metricName(type: string, source: K8sObject): string {
  if (type === 'Resource' || type === 'ContainerResource') return text(source.name);
  return text(record(source.metric).name);
}

function quantity(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '0';
}

/** "current/target" of one metric; `current` is the matching status entry or undefined. */
function metricText(type: string, spec: K8sObject, current: K8sObject | undefined): string {
  const target = record(spec.target);
  const cur = current === undefined ? undefined : record(current.current);
  switch (type) {
    case 'Resource':
    case 'ContainerResource':
      if (target.averageValue !== undefined && target.averageValue !== null) {
        return `${cur ? quantity(cur.averageValue) : '<unknown>'}/${quantity(target.averageValue)}`;
      } else {
        const now = cur && typeof cur.averageUtilization === 'number' ? `${cur.averageUtilization}%` : '<unknown>';
        const want = typeof target.averageUtilization === 'number' ? `${target.averageUtilization}%` : '<auto>';
        return `${now}/${want}`;
      }
    case 'Pods':
      return `${cur ? quantity(cur.averageValue) : '<unknown>'}/${quantity(target.averageValue)}`;
    case 'Object':
    case 'External':
      if (target.averageValue !== undefined && target.averageValue !== null) {
        const now =
          cur && cur.averageValue !== undefined && cur.averageValue !== null ? quantity(cur.averageValue) : '<unknown>';
        return `${now}/${quantity(target.averageValue)} (avg)`;
      }
      return `${cur ? quantity(cur.value) : '<unknown>'}/${quantity(target.value)}`;
    default:
      return '<unknown type>';
  }
}

function hpaTargets(o: K8sObject, opts: PrintOptions): string {
  const specs = list(record(o.spec).metrics);
  const statuses = list(record(o.status).currentMetrics);
  if (specs.length === 0) return NONE;
  const max = 2;
  const items = specs.map((spec, i) => {
    const type = text(spec.type);
    const member = METRIC_SOURCES[type];
    if (member === undefined) return '<unknown type>';
    const source = record(spec[member]);
    const status = statuses[i];
    const current = status !== undefined && status[member] ? record(status[member]) : undefined;
    const value = metricText(type, source, current);
    return opts.profile === 'v1.36' ? `${metricName(type, source)}: ${value}` : value;
  });
  const shown = items.slice(0, max).join(', ');
  return items.length > max ? `${shown} + ${items.length - max} more...` : shown;
}

export const hpaPrinter: Printer = {
  columns: COLUMNS.horizontalpodautoscalers,
  row(o, opts) {
    const spec = record(o.spec);
    const ref = record(spec.scaleTargetRef);
    return {
      cells: [
        name(o),
        `${text(ref.kind)}/${text(ref.name)}`,
        hpaTargets(o, opts),
        typeof spec.minReplicas === 'number' ? String(spec.minReplicas) : '<unset>',
        int(spec.maxReplicas),
        int(record(o.status).currentReplicas),
        age(o, opts),
      ],
    };
  },
};
