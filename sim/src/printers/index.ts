// Server-side Table rendering: the column definitions and one row per object, as the API
// server of the chosen version answers `as=Table`. The caller adds the row objects
// (includeObject) and the list metadata.

import { columnsFor } from './columns.js';
import { CUSTOM_RESOURCE_SPECS } from './crds.js';
import { customResourceTable, defaultTable, printerColumnsOf } from './custom.js';
import type { K8sObject } from './format.js';
import {
  apiServicePrinter,
  clusterRoleBindingPrinter,
  ingressClassPrinter,
  ingressPrinter,
  roleBindingPrinter,
  storageClassPrinter,
} from './cluster.js';
import {
  configMapPrinter,
  endpointSlicePrinter,
  endpointsPrinter,
  eventPrinter,
  eventsK8sIoPrinter,
  leasePrinter,
  namespacePrinter,
  nodePrinter,
  persistentVolumeClaimPrinter,
  persistentVolumePrinter,
  secretPrinter,
  serviceAccountPrinter,
  servicePrinter,
} from './core.js';
import { podPrinter } from './pods.js';
import type { PrintedTable, PrintOptions, Printer } from './types.js';
import {
  controllerRevisionPrinter,
  cronJobPrinter,
  daemonSetPrinter,
  deploymentPrinter,
  hpaPrinter,
  jobPrinter,
  replicaSetPrinter,
  statefulSetPrinter,
} from './workloads.js';

export type { ColumnDefinition, PrintedTable, PrintOptions, Profile, TableRow, TableRowCondition } from './types.js';
export type { PrinterColumn } from './custom.js';
export { CUSTOM_RESOURCE_SPECS } from './crds.js';
export { humanDuration, since } from './format.js';

export interface ResourceRef {
  group: string;
  plural: string;
}

/** Options of printTable: the server profile, the time ages are computed at, and optionally
 *  the CustomResourceDefinition object whose printer columns a custom resource uses. */
export interface TableOptions extends PrintOptions {
  crd?: object;
}

const PRINTERS: Record<string, Printer> = {
  '/pods': podPrinter,
  '/nodes': nodePrinter,
  '/namespaces': namespacePrinter,
  '/services': servicePrinter,
  '/endpoints': endpointsPrinter,
  'discovery.k8s.io/endpointslices': endpointSlicePrinter,
  '/configmaps': configMapPrinter,
  '/secrets': secretPrinter,
  '/serviceaccounts': serviceAccountPrinter,
  '/persistentvolumes': persistentVolumePrinter,
  '/persistentvolumeclaims': persistentVolumeClaimPrinter,
  '/events': eventPrinter,
  'events.k8s.io/events': eventsK8sIoPrinter,
  'apps/deployments': deploymentPrinter,
  'apps/replicasets': replicaSetPrinter,
  'apps/statefulsets': statefulSetPrinter,
  'apps/daemonsets': daemonSetPrinter,
  'apps/controllerrevisions': controllerRevisionPrinter,
  'batch/jobs': jobPrinter,
  'batch/cronjobs': cronJobPrinter,
  'autoscaling/horizontalpodautoscalers': hpaPrinter,
  'networking.k8s.io/ingresses': ingressPrinter,
  'networking.k8s.io/ingressclasses': ingressClassPrinter,
  'storage.k8s.io/storageclasses': storageClassPrinter,
  'rbac.authorization.k8s.io/rolebindings': roleBindingPrinter,
  'rbac.authorization.k8s.io/clusterrolebindings': clusterRoleBindingPrinter,
  'coordination.k8s.io/leases': leasePrinter,
  'apiregistration.k8s.io/apiservices': apiServicePrinter,
};

/** Built-in kinds the server renders with its default convertor (Name, Created At). */
const DEFAULT_CONVERTOR = new Set([
  'rbac.authorization.k8s.io/roles',
  'rbac.authorization.k8s.io/clusterroles',
  'apiextensions.k8s.io/customresourcedefinitions',
]);

/**
 * The Table of `objects` of one resource, or undefined for a resource this simulator does not
 * know (neither a built-in kind above nor one of its custom resources, and no `crd` given).
 */
export function printTable(resource: ResourceRef, objects: object[], opts: TableOptions): PrintedTable | undefined {
  const key = `${resource.group}/${resource.plural}`;
  const items = objects as K8sObject[];
  const printer = PRINTERS[key];
  if (printer !== undefined) {
    return {
      columnDefinitions: columnsFor(printer.columns, opts.profile),
      rows: items.map((o) => printer.row(o, opts)),
    };
  }
  if (DEFAULT_CONVERTOR.has(key)) return defaultTable(items);
  const crd = opts.crd ?? builtinCrd(resource);
  if (crd !== undefined) return customResourceTable(printerColumnsOf(crd as K8sObject), items, opts);
  return undefined;
}

function builtinCrd(resource: ResourceRef): K8sObject | undefined {
  const spec = CUSTOM_RESOURCE_SPECS[`${resource.plural}.${resource.group}`];
  return spec === undefined ? undefined : { spec };
}
