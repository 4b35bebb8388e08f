// Rows of the core kinds other than pods, plus leases and endpoint slices.

import { COLUMNS } from './columns.js';
import {
  K8sObject,
  NONE,
  UNKNOWN,
  UNSET,
  formatLabels,
  int,
  list,
  parseTime,
  record,
  since,
  sortedSet,
  text,
} from './format.js';
import type { Printer, PrintOptions } from './types.js';

function name(o: K8sObject): string {
  return text(record(o.metadata).name);
}

function age(o: K8sObject, opts: PrintOptions): string {
  return since(record(o.metadata).creationTimestamp, opts.now);
}

function deleting(o: K8sObject): boolean {
  const t = record(o.metadata).deletionTimestamp;
  return t !== undefined && t !== null;
}

function keyCount(value: unknown): number {
  return Object.keys(record(value)).length;
}

export const namespacePrinter: Printer = {
  columns: COLUMNS.namespaces,
  row: (o, opts) => ({ cells: [name(o), text(record(o.status).phase), age(o, opts)] }),
};

export const configMapPrinter: Printer = {
  columns: COLUMNS.configmaps,
  row: (o, opts) => ({ cells: [name(o), keyCount(o.data) + keyCount(o.binaryData), age(o, opts)] }),
};

export const secretPrinter: Printer = {
  columns: COLUMNS.secrets,
  row: (o, opts) => ({ cells: [name(o), text(o.type), keyCount(o.data), age(o, opts)] }),
};

export const serviceAccountPrinter: Printer = {
  columns: COLUMNS.serviceaccounts,
  row: (o, opts) =>
    opts.profile === 'v1.28'
      ? { cells: [name(o), list(o.secrets).length, age(o, opts)] }
      : { cells: [name(o), age(o, opts)] },
};

export const leasePrinter: Printer = {
  columns: COLUMNS.leases,
  row: (o, opts) => ({ cells: [name(o), text(record(o.spec).holderIdentity), age(o, opts)] }),
};

// --- Nodes ---

function nodeRoles(labels: unknown): string {
  const roles: string[] = [];
  for (const [key, value] of Object.entries(record(labels))) {
    if (key.startsWith('node-role.kubernetes.io/')) {
      const role = key.slice('node-role.kubernetes.io/'.length);
      if (role !== '') roles.push(role);
    } else if (key === 'kubernetes.io/role' && text(value) !== '') {
      roles.push(text(value));
    }
  }
  return sortedSet(roles).join(',') || NONE;
}

function nodeAddress(status: K8sObject, type: string): string {
  const found = list(status.addresses).find((a) => a.type === type);
  return found === undefined ? NONE : text(found.address);
}

export const nodePrinter: Printer = {
  columns: COLUMNS.nodes,
  row(o, opts) {
    const status = record(o.status);
    const info = record(status.nodeInfo);
    const states: string[] = [];
    const ready = list(status.conditions)
      .filter((c) => c.type === 'Ready')
      .pop();
    if (ready !== undefined) states.push(ready.status === 'True' ? 'Ready' : 'NotReady');
    if (states.length === 0) states.push('Unknown');
    if (record(o.spec).unschedulable === true) states.push('SchedulingDisabled');
    let kernel = text(info.kernelVersion) || UNKNOWN;
    if (opts.profile === 'v1.36' && text(info.architecture) !== '') kernel += ` (${text(info.architecture)})`;
    return {
      cells: [
        name(o),
        states.join(','),
        nodeRoles(record(o.metadata).labels),
        age(o, opts),
        text(info.kubeletVersion),
        nodeAddress(status, 'InternalIP'),
        nodeAddress(status, 'ExternalIP'),
        text(info.osImage) || UNKNOWN,
        kernel,
        text(info.containerRuntimeVersion) || UNKNOWN,
      ],
    };
  },
};

// --- Services and their endpoints ---

function ingressAddresses(ingress: unknown): string {
  const values = list(ingress)
    .map((i) => text(i.ip) || text(i.hostname))
    .filter((v) => v !== '');
  return sortedSet(values).join(',');
}

function serviceExternalIP(spec: K8sObject, status: K8sObject): string {
  const externalIPs = list(spec.externalIPs).map(text);
  switch (spec.type) {
    case 'ClusterIP':
    case 'NodePort':
      return externalIPs.length > 0 ? externalIPs.join(',') : NONE;
    case 'LoadBalancer': {
      const lb = ingressAddresses(record(status.loadBalancer).ingress);
      if (externalIPs.length > 0) return [...(lb ? lb.split(',') : []), ...externalIPs].join(',');
      return lb || '<pending>';
    }
    case 'ExternalName':
      return text(spec.externalName);
    default:
      return UNKNOWN;
  }
}

function servicePorts(ports: unknown): string {
  return list(ports)
    .map((p) => {
      const nodePort = int(p.nodePort);
      return nodePort > 0 ? `${int(p.port)}:${nodePort}/${text(p.protocol)}` : `${int(p.port)}/${text(p.protocol)}`;
    })
    .join(',');
}

export const servicePrinter: Printer = {
  columns: COLUMNS.services,
  row(o, opts) {
    const spec = record(o.spec);
    const clusterIPs = list(spec.clusterIPs);
    return {
      cells: [
        name(o),
        text(spec.type),
        clusterIPs.length > 0 ? text(clusterIPs[0]) : NONE,
        serviceExternalIP(spec, record(o.status)),
        servicePorts(spec.ports) || NONE,
        age(o, opts),
        formatLabels(spec.selector),
      ],
    };
  },
};

function hostPort(ip: string, port: number): string {
  return ip.includes(':') ? `[${ip}]:${port}` : `${ip}:${port}`;
}

/** Up to three address:port pairs of an Endpoints object, then "+ N more...". */
function endpointsText(o: K8sObject): string {
  const subsets = list(o.subsets);
  if (subsets.length === 0) return NONE;
  const max = 3;
  const shown: string[] = [];
  let count = 0;
  let more = false;
  const add = (value: string) => {
    if (shown.length === max) more = true;
    else shown.push(value);
  };
  for (const subset of subsets) {
    const addresses = list(subset.addresses);
    const ports = list(subset.ports);
    if (ports.length === 0) {
      count += addresses.length;
      for (const a of addresses) add(text(a.ip));
      continue;
    }
    for (const port of ports) {
      count += addresses.length;
      for (const a of addresses) add(hostPort(text(a.ip), int(port.port)));
    }
  }
  const joined = shown.join(',');
  return more ? `${joined} + ${count - max} more...` : joined;
}

export const endpointsPrinter: Printer = {
  columns: COLUMNS.endpoints,
  row: (o, opts) => ({ cells: [name(o), endpointsText(o), age(o, opts)] }),
};

/** Up to three items, "+ N more..." after them, "<unset>" for none. */
function listWithMore(items: string[]): string {
  const max = 3;
  const joined = items.slice(0, max).join(',');
  if (items.length > max) return `${joined} + ${items.length - max} more...`;
  return joined || UNSET;
}

export const endpointSlicePrinter: Printer = {
  columns: COLUMNS.endpointslices,
  row(o, opts) {
    const ports = list(o.ports).map((p) =>
      typeof p.port === 'number' ? String(p.port) : typeof p.name === 'string' ? p.name : '*',
    );
    const addresses = list(o.endpoints).flatMap((e) => list(e.addresses).map(text));
    return { cells: [name(o), text(o.addressType), listWithMore(ports), listWithMore(addresses), age(o, opts)] };
  },
};

// --- Storage ---

function accessModes(modes: unknown): string {
  const set = new Set<unknown>(Array.isArray(modes) ? modes : []);
  const names: [string, string][] = [
    ['ReadWriteOnce', 'RWO'],
    ['ReadOnlyMany', 'ROX'],
    ['ReadWriteMany', 'RWX'],
    ['ReadWriteOncePod', 'RWOP'],
  ];
  return names
    .filter(([mode]) => set.has(mode))
    .map(([, short]) => short)
    .join(',');
}

function storageQuantity(resources: unknown): string {
  const value = record(resources).storage;
  return typeof value === 'string' ? value : '0';
}

function storageClassOf(o: K8sObject): string {
  const beta = record(record(o.metadata).annotations)['volume.beta.kubernetes.io/storage-class'];
  if (typeof beta === 'string') return beta;
  return text(record(o.spec).storageClassName);
}

function volumeAttributesClass(spec: K8sObject): string {
  return typeof spec.volumeAttributesClassName === 'string' ? spec.volumeAttributesClassName : UNSET;
}

export const persistentVolumePrinter: Printer = {
  columns: COLUMNS.persistentvolumes,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    const claimRef = spec.claimRef ? record(spec.claimRef) : undefined;
    const claim = claimRef === undefined ? '' : `${text(claimRef.namespace)}/${text(claimRef.name)}`;
    const cells: unknown[] = [
      name(o),
      storageQuantity(spec.capacity),
      accessModes(spec.accessModes),
      text(spec.persistentVolumeReclaimPolicy),
      deleting(o) ? 'Terminating' : text(status.phase),
      claim,
      storageClassOf(o),
    ];
    if (opts.profile === 'v1.36') cells.push(volumeAttributesClass(spec));
    cells.push(text(status.reason), age(o, opts), typeof spec.volumeMode === 'string' ? spec.volumeMode : UNSET);
    return { cells };
  },
};

export const persistentVolumeClaimPrinter: Printer = {
  columns: COLUMNS.persistentvolumeclaims,
  row(o, opts) {
    const spec = record(o.spec);
    const status = record(o.status);
    const bound = text(spec.volumeName) !== '';
    const cells: unknown[] = [
      name(o),
      deleting(o) ? 'Terminating' : text(status.phase),
      text(spec.volumeName),
      bound ? storageQuantity(status.capacity) : '',
      bound ? accessModes(status.accessModes) : '',
      storageClassOf(o),
    ];
    if (opts.profile === 'v1.36') cells.push(volumeAttributesClass(spec));
    cells.push(age(o, opts), typeof spec.volumeMode === 'string' ? spec.volumeMode : UNSET);
    return { cells };
  },
};

// --- Events (core/v1 and events.k8s.io/v1 share one row) ---

/** The fields of an event the row reads, from either API version. */
interface EventView {
  name: string;
  type: string;
  reason: string;
  message: string;
  kind: string;
  objectName: string;
  fieldPath: string;
  component: string;
  host: string;
  first: unknown;
  last: unknown;
  eventTime: unknown;
  count: number;
  series: K8sObject | undefined;
}

function agoOrUnknown(value: unknown, now: Date): string {
  return parseTime(value) === undefined ? UNKNOWN : since(value, now);
}

function eventRow(e: EventView, opts: PrintOptions): unknown[] {
  let first = agoOrUnknown(e.first, opts.now);
  if (parseTime(e.first) === undefined) first = agoOrUnknown(e.eventTime, opts.now);
  let last = parseTime(e.last) === undefined ? first : since(e.last, opts.now);
  let count = e.count;
  if (e.series !== undefined) {
    last = agoOrUnknown(e.series.lastObservedTime, opts.now);
    count = int(e.series.count);
  } else if (count === 0) {
    count = 1;
  }
  const target = e.objectName !== '' ? `${e.kind.toLowerCase()}/${e.objectName}` : e.kind.toLowerCase();
  const source = e.host === '' ? e.component : `${e.component}, ${e.host}`;
  return [last, e.type, e.reason, target, e.fieldPath, source, e.message.trim(), first, count, e.name];
}

function seriesOf(value: unknown): K8sObject | undefined {
  return value !== undefined && value !== null && typeof value === 'object' ? (value as K8sObject) : undefined;
}

export const eventPrinter: Printer = {
  columns: COLUMNS.events,
  row(o, opts) {
    const involved = record(o.involvedObject);
    const source = record(o.source);
    const view: EventView = {
      name: name(o),
      type: text(o.type),
      reason: text(o.reason),
      message: text(o.message),
      kind: text(involved.kind),
      objectName: text(involved.name),
      fieldPath: text(involved.fieldPath),
      component: text(source.component) || text(o.reportingComponent),
      host: text(source.host) || text(o.reportingInstance),
      first: o.firstTimestamp,
      last: o.lastTimestamp,
      eventTime: o.eventTime,
      count: int(o.count),
      series: seriesOf(o.series),
    };
    return { cells: eventRow(view, opts) };
  },
};

export const eventsK8sIoPrinter: Printer = {
  columns: COLUMNS['events.events.k8s.io'],
  row(o, opts) {
    const regarding = record(o.regarding);
    const source = record(o.deprecatedSource);
    const view: EventView = {
      name: name(o),
      type: text(o.type),
      reason: text(o.reason),
      message: text(o.note),
      kind: text(regarding.kind),
      objectName: text(regarding.name),
      fieldPath: text(regarding.fieldPath),
      component: text(source.component) || text(o.reportingController),
      host: text(source.host) || text(o.reportingInstance),
      first: o.deprecatedFirstTimestamp,
      last: o.deprecatedLastTimestamp,
      eventTime: o.eventTime,
      count: int(o.deprecatedCount),
      series: seriesOf(o.series),
    };
    return { cells: eventRow(view, opts) };
  },
};
