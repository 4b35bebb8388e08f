import type { ColumnDefinition, ColumnSpec, Profile } from './columns.js';
import type { K8sObject } from './format.js';

export type { ColumnDefinition, Profile };

export interface PrintOptions {
  profile: Profile;
  now: Date;
}

/** A row condition the server attaches to some rows (pods that have completed or failed). */
export interface TableRowCondition {
  type: string;
  status: string;
  reason: string;
  message: string;
}

export interface TableRow {
  cells: unknown[];
  conditions?: TableRowCondition[];
}

export interface PrintedTable {
  columnDefinitions: ColumnDefinition[];
  rows: TableRow[];
}

/** One kind's printer: its columns and how one object becomes one row. */
export interface Printer {
  columns: ColumnSpec[];
  row(object: K8sObject, opts: PrintOptions): TableRow;
}
