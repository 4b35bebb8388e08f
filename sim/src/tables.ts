// Server-side Tables: column definitions and cells of a resource, from the kind printers when there is one, else
// from the generic convertor the server uses for kinds without a printer; the cluster's column switches on top.

import type { Profile, Switches } from './config.js';
import { CUSTOM_GROUPS } from './discovery.js';
import { goJson } from './json.js';
import { resourceKey } from './kinds.js';
import { printTable, since } from './printers/index.js';
import type { KObject } from './store.js';

export interface ColumnDefinition {
  name: string;
  type: string;
  format: string;
  description: string;
  priority: number;
}

export interface Rendered {
  columnDefinitions: ColumnDefinition[];
  rows: { cells: unknown[]; conditions?: unknown[] }[];
}

const NAME_DESCRIPTION =
  'Name must be unique within a namespace. Is required when creating resources, although some resources may allow a client to request the generation of an appropriate name automatically. Name is primarily intended for creation idempotence and configuration definition. Cannot be updated. More info: https://kubernetes.io/docs/concepts/overview/working-with-objects/names#names';
const CREATED_DESCRIPTION =
  'CreationTimestamp is a timestamp representing the server time when this object was created. It is not guaranteed to be set in happens-before order across separate operations. Clients may not set this value. It is represented in RFC3339 form and is in UTC.\n\nPopulated by the system. Read-only. Null for lists. More info: https://git.k8s.io/community/contributors/devel/sig-architecture/api-conventions.md#metadata';

/** Kinds the printers do not know: built-in ones show "Created At" as a timestamp, custom resources an "Age". */
function genericTable(group: string, objects: KObject[], now: Date): Rendered {
  const custom = CUSTOM_GROUPS.has(group);
  return {
    columnDefinitions: [
      { name: 'Name', type: 'string', format: 'name', description: NAME_DESCRIPTION, priority: 0 },
      { name: custom ? 'Age' : 'Created At', type: 'date', format: '', description: CREATED_DESCRIPTION, priority: 0 },
    ],
    rows: objects.map((o) => ({
      cells: [
        o.metadata?.name ?? '',
        custom ? since(o.metadata?.creationTimestamp, now) : (o.metadata?.creationTimestamp ?? null),
      ],
    })),
  };
}

export function renderTable(
  ref: { group: string; plural: string },
  objects: KObject[],
  profile: Profile,
  now: Date,
  switches: Switches,
): Rendered {
  const printed = printTable({ group: ref.group, plural: ref.plural }, objects, { profile, now }) as
    Rendered | undefined;
  return adjustColumns(printed ?? genericTable(ref.group, objects, now), resourceKey(ref.group, ref.plural), switches);
}

/** The drop and rename switches, which make a server that lacks or renames a column. */
function adjustColumns(table: Rendered, key: string, switches: Switches): Rendered {
  const drop = switches.dropColumns[key] ?? [];
  const rename = switches.renameColumns[key] ?? {};
  if (drop.length === 0 && Object.keys(rename).length === 0) return table;
  const keep = table.columnDefinitions.map((c, i) => (drop.includes(c.name) ? -1 : i)).filter((i) => i >= 0);
  return {
    columnDefinitions: keep.map((i) => {
      const c = table.columnDefinitions[i];
      return rename[c.name] ? { ...c, name: rename[c.name] } : c;
    }),
    rows: table.rows.map((r) => ({ ...r, cells: keep.map((i) => r.cells[i]) })),
  };
}

export type IncludeObject = 'None' | 'Metadata' | 'Object';

/** One row written as the server writes it; `object` is the embedded object's JSON text (or "null"). */
export function rowJson(row: { cells: unknown[]; conditions?: unknown[] }, object: string): string {
  const conditions = row.conditions && row.conditions.length > 0 ? `,"conditions":${goJson(row.conditions)}` : '';
  return `{"cells":${goJson(row.cells)}${conditions},"object":${object}}`;
}

export function columnsJson(table: Rendered): string {
  return goJson(table.columnDefinitions);
}
