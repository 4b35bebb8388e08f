// Stand-in until the kind printers land: no kind has a printer, so every kind gets the generic columns.

import type { KObject } from './store.js';

export function printTable(
  _resource: { group: string; plural: string },
  _objects: KObject[],
  _opts: { profile: 'v1.28' | 'v1.36'; now: Date },
): { columnDefinitions: object[]; rows: { cells: unknown[] }[] } | undefined {
  return undefined;
}
