// Rows of networking, storage classes, RBAC bindings and API services.

import { COLUMNS } from './columns.js';
import { K8sObject, NONE, condition, list, record, since, sortedSet, text } from './format.js';
import type { Printer, PrintOptions } from './types.js';

function name(o: K8sObject): string {
  return text(record(o.metadata).name);
}

function age(o: K8sObject, opts: PrintOptions): string {
  return since(record(o.metadata).creationTimestamp, opts.now);
}

function annotation(o: K8sObject, key: string): unknown {
  return record(record(o.metadata).annotations)[key];
}

/** Up to three rule hosts, "*" when no rule names one. */
function ingressHosts(rules: K8sObject[]): string {
  const max = 3;
  const hosts: string[] = [];
  let more = false;
  for (const rule of rules) {
    if (hosts.length === max) more = true;
    if (!more && text(rule.host) !== '') hosts.push(text(rule.host));
  }
  if (hosts.length === 0) return '*';
  const joined = hosts.join(',');
  return more ? `${joined} + ${rules.length - max} more...` : joined;
}

export const ingressPrinter: Printer = {
  columns: COLUMNS.ingresses,
  row(o, opts) {
    const spec = record(o.spec);
    const ingress = list(record(record(o.status).loadBalancer).ingress);
    const address = sortedSet(ingress.map((i) => text(i.ip) || text(i.hostname)).filter((v) => v !== '')).join(',');
    return {
      cells: [
        name(o),
        typeof spec.ingressClassName === 'string' ? spec.ingressClassName : NONE,
        ingressHosts(list(spec.rules)),
        address,
        list(spec.tls).length > 0 ? '80, 443' : '80',
        age(o, opts),
      ],
    };
  },
};

export const ingressClassPrinter: Printer = {
  columns: COLUMNS.ingressclasses,
  row(o, opts) {
    const spec = record(o.spec);
    let parameters = NONE;
    if (spec.parameters) {
      const p = record(spec.parameters);
      parameters = text(p.kind);
      if (typeof p.apiGroup === 'string') parameters += `.${p.apiGroup}`;
      parameters += `/${text(p.name)}`;
    }
    let shown = name(o);
    if (opts.profile === 'v1.36' && annotation(o, 'ingressclass.kubernetes.io/is-default-class') === 'true') {
      shown += ' (default)';
    }
    return { cells: [shown, text(spec.controller), parameters, age(o, opts)] };
  },
};

export const storageClassPrinter: Printer = {
  columns: COLUMNS.storageclasses,
  row(o, opts) {
    const isDefault =
      annotation(o, 'storageclass.kubernetes.io/is-default-class') === 'true' ||
      annotation(o, 'storageclass.beta.kubernetes.io/is-default-class') === 'true';
    return {
      cells: [
        isDefault ? `${name(o)} (default)` : name(o),
        text(o.provisioner),
        typeof o.reclaimPolicy === 'string' ? o.reclaimPolicy : 'Delete',
        typeof o.volumeBindingMode === 'string' ? o.volumeBindingMode : 'Immediate',
        o.allowVolumeExpansion === true,
        age(o, opts),
      ],
    };
  },
};

function bindingRow(o: K8sObject, opts: PrintOptions): { cells: unknown[] } {
  const ref = record(o.roleRef);
  const users: string[] = [];
  const groups: string[] = [];
  const serviceAccounts: string[] = [];
  for (const s of list(o.subjects)) {
    if (s.kind === 'ServiceAccount') serviceAccounts.push(`${text(s.namespace)}/${text(s.name)}`);
    else if (s.kind === 'User') users.push(text(s.name));
    else if (s.kind === 'Group') groups.push(text(s.name));
  }
  return {
    cells: [
      name(o),
      `${text(ref.kind)}/${text(ref.name)}`,
      age(o, opts),
      users.join(', '),
      groups.join(', '),
      serviceAccounts.join(', '),
    ],
  };
}

export const roleBindingPrinter: Printer = { columns: COLUMNS.rolebindings, row: bindingRow };
export const clusterRoleBindingPrinter: Printer = { columns: COLUMNS.clusterrolebindings, row: bindingRow };

export const apiServicePrinter: Printer = {
  columns: COLUMNS.apiservices,
  row(o, opts) {
    const spec = record(o.spec);
    const service = spec.service
      ? `${text(record(spec.service).namespace)}/${text(record(spec.service).name)}`
      : 'Local';
    let available = 'Unknown';
    const c = condition(record(o.status).conditions, 'Available');
    if (c !== undefined) {
      available = text(c.status);
      if (c.status !== 'True' && text(c.reason) !== '') available += ` (${text(c.reason)})`;
    }
    return { cells: [name(o), service, available, age(o, opts)] };
  },
};
