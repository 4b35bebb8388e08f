// Tables of custom resources (from their definition's printer columns) and the default
// convertor the server uses for built-in kinds that have no printer of their own.

import { CREATION_TIMESTAMP_DESCRIPTION, NAME_DESCRIPTION, type ColumnDefinition } from './columns.js';
import { K8sObject, humanDuration, list, parseTime, record, text } from './format.js';
import type { PrintedTable, PrintOptions } from './types.js';

/** One entry of a CustomResourceDefinition version's additionalPrinterColumns. */
export interface PrinterColumn {
  name: string;
  type: string;
  jsonPath: string;
  format?: string;
  description?: string;
  priority?: number;
}

/** Columns shown for a custom resource whose definition names none. */
const DEFAULT_CUSTOM_COLUMNS: PrinterColumn[] = [
  { name: 'Age', type: 'date', jsonPath: '.metadata.creationTimestamp', description: CREATION_TIMESTAMP_DESCRIPTION },
];

const NAME_COLUMN: ColumnDefinition = {
  name: 'Name',
  type: 'string',
  format: 'name',
  description: NAME_DESCRIPTION,
  priority: 0,
};

/** The printer columns of the served version of a CustomResourceDefinition object. */
export function printerColumnsOf(crd: K8sObject): PrinterColumn[] {
  const versions = list(record(crd.spec).versions);
  const version = versions.find((v) => v.storage === true) ?? versions.find((v) => v.served === true);
  const columns = version === undefined ? [] : list(version.additionalPrinterColumns);
  return columns.length > 0 ? (columns as PrinterColumn[]) : DEFAULT_CUSTOM_COLUMNS;
}

// --- A JSONPath subset: .field, ['field'], [n], [*], [?(@.path=="value")] ---

type Step =
  | { kind: 'field'; name: string }
  | { kind: 'index'; index: number }
  | { kind: 'all' }
  | { kind: 'filter'; path: Step[]; value: string };

function parsePath(path: string): Step[] {
  const steps: Step[] = [];
  let i = 0;
  const src = path.startsWith('{') && path.endsWith('}') ? path.slice(1, -1) : path;
  while (i < src.length) {
    const ch = src[i];
    if (ch === '.') {
      let j = i + 1;
      while (j < src.length && src[j] !== '.' && src[j] !== '[') j++;
      if (j > i + 1) steps.push({ kind: 'field', name: src.slice(i + 1, j) });
      i = j;
    } else if (ch === '[') {
      const end = src.startsWith('[?(', i) ? src.indexOf(')]', i) + 1 : src.indexOf(']', i);
      if (end <= 0) throw new Error(`unterminated [ in ${path}`);
      const inner = src.slice(i + 1, end);
      if (inner === '*') steps.push({ kind: 'all' });
      else if (/^-?\d+$/.test(inner)) steps.push({ kind: 'index', index: Number(inner) });
      else if (/^'.*'$/.test(inner)) steps.push({ kind: 'field', name: inner.slice(1, -1) });
      else {
        const m = /^\?\(@((?:\.[^.=!]+)+)\s*==\s*(?:"([^"]*)"|'([^']*)')\)$/.exec(inner);
        if (!m) throw new Error(`unsupported JSONPath ${path}`);
        steps.push({ kind: 'filter', path: parsePath(m[1]), value: m[2] ?? m[3] });
      }
      i = end + 1;
    } else {
      throw new Error(`unsupported JSONPath ${path}`);
    }
  }
  return steps;
}

function evaluate(values: unknown[], steps: Step[]): unknown[] {
  let current = values;
  for (const step of steps) {
    const next: unknown[] = [];
    for (const v of current) {
      if (step.kind === 'field') {
        const r = record(v);
        if (step.name in r) next.push(r[step.name]);
      } else if (Array.isArray(v)) {
        if (step.kind === 'all') next.push(...v);
        else if (step.kind === 'index') {
          const idx = step.index < 0 ? v.length + step.index : step.index;
          if (idx >= 0 && idx < v.length) next.push(v[idx]);
        } else {
          for (const item of v) {
            const found = evaluate([item], step.path);
            if (found.length > 0 && found[0] === step.value) next.push(item);
          }
        }
      }
    }
    current = next;
  }
  return current;
}

/** How a JSONPath result prints inside a text column. */
function printed(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

function cellFor(type: string, value: unknown, opts: PrintOptions): unknown {
  if (value === null || value === undefined) return null;
  switch (type) {
    case 'string':
      return printed(value);
    case 'integer':
      return typeof value === 'number' ? Math.trunc(value) : null;
    case 'number':
      return typeof value === 'number' ? value : null;
    case 'boolean':
      return typeof value === 'boolean' ? value : null;
    case 'date': {
      if (typeof value !== 'string') return null;
      const t = parseTime(value);
      if (t === undefined) return '<invalid>';
      return humanDuration(opts.now.getTime() - t);
    }
    default:
      return null;
  }
}

/** The Table of custom resources under the given printer columns. */
export function customResourceTable(columns: PrinterColumn[], objects: K8sObject[], opts: PrintOptions): PrintedTable {
  const paths = columns.map((c) => parsePath(c.jsonPath));
  return {
    columnDefinitions: [
      NAME_COLUMN,
      ...columns.map((c) => ({
        name: c.name,
        type: c.type,
        format: c.format ?? '',
        description: c.description || `Custom resource definition column (in JSONPath format): ${c.jsonPath}`,
        priority: c.priority ?? 0,
      })),
    ],
    rows: objects.map((o) => ({
      cells: [
        text(record(o.metadata).name),
        ...columns.map((c, i) => {
          const found = evaluate([o], paths[i]);
          return found.length === 0 ? null : cellFor(c.type, found[0], opts);
        }),
      ],
    })),
  };
}

/** Go's zero time, which is what the server prints for an object without a creation time. */
const ZERO_TIME = '0001-01-01T00:00:00Z';

/** Name and creation time ("Created At", RFC 3339): the table of kinds without a printer. */
export function defaultTable(objects: K8sObject[]): PrintedTable {
  return {
    columnDefinitions: [
      NAME_COLUMN,
      { name: 'Created At', type: 'date', format: '', description: CREATION_TIMESTAMP_DESCRIPTION, priority: 0 },
    ],
    rows: objects.map((o) => {
      const meta = record(o.metadata);
      const t = parseTime(meta.creationTimestamp);
      const created = t === undefined ? ZERO_TIME : new Date(t).toISOString().replace(/\.\d{3}Z$/, 'Z');
      return { cells: [text(meta.name), created] };
    }),
  };
}
