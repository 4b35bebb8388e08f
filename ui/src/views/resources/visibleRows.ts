// What the resource table reads its rows by: the columns and their cells, the filter (words, a health query, or a
// fuzzy name match when no word matches) as tests of one row, and the header sort. The kept order (liveOrder.ts)
// applies them to the rows between frames.
import type { Health, KindRef } from '../../bridge/types';
import { displayName } from '../../catalog/clusters';
import { fuzzyMatches, letterMask } from '../../catalog/fuzzy';
import type { LiveRow } from '../../hooks/useWatch';

export interface SortState {
  column: string;
  direction: 1 | -1;
}

// The usage figures a row may carry; a node entry's figures are null while the node reports none.
export interface UsageFigures {
  cpu: number | null;
  mem: number | null;
}

export interface UsageLookup {
  podUsage: (row: LiveRow) => UsageFigures | undefined;
  nodeEntry: (row: LiveRow) => UsageFigures | undefined;
}

export const noUsage: UsageLookup = { podUsage: () => undefined, nodeEntry: () => undefined };

export interface ColumnInputs {
  contextCount: number;
  kind: KindRef;
  namespace: string;
  watchColumns: readonly string[];
  usagePresent: boolean;
}

export function tableColumns({ contextCount, kind, namespace, watchColumns, usagePresent }: ColumnInputs): string[] {
  return [
    ...(contextCount > 1 ? ['Cluster'] : []),
    'Name',
    ...(kind.namespaced && namespace === '' ? ['Namespace'] : []),
    ...watchColumns,
    ...(usagePresent ? ['CPU', 'Memory'] : []),
    'Age',
  ];
}

export const columnIndex = (watchColumns: readonly string[]) =>
  new Map(watchColumns.map((title, index) => [title, index]));

export function cellValue(row: LiveRow, title: string, colIndex: ReadonlyMap<string, number>): string {
  if (title === 'Cluster') return displayName(row.context);
  if (title === 'Name') return row.name;
  if (title === 'Namespace') return row.namespace ?? '';
  const at = colIndex.get(title);
  return at === undefined ? '' : (row.cells[at] ?? '');
}

// A row's figure in a usage column; -1 when it has none, below every figure.
export function usageValue(row: LiveRow, column: 'CPU' | 'Memory', usage: UsageLookup): number {
  const field = column === 'CPU' ? 'cpu' : 'mem';
  const pod = usage.podUsage(row);
  if (pod) return pod[field] ?? -1;
  return usage.nodeEntry(row)?.[field] ?? -1;
}

// When the object was made, in ms; an unknown or unreadable time counts as the oldest.
export function createdMs(row: LiveRow): number {
  const ms = row.created ? Date.parse(row.created) : NaN;
  return Number.isNaN(ms) ? 0 : ms;
}

// A row's text for the filter: its name, namespace and cells, in lower case.
export const searchText = (row: LiveRow): string =>
  `${row.name} ${row.namespace ?? ''} ${row.cells.join(' ')}`.toLowerCase();

const healthQuery = /^(?:is|status):(ok|warn|error|neutral|bad)$/;

function healthMatcher(word: string): (health: Health) => boolean {
  return word === 'bad' ? (health) => health === 'error' || health === 'warn' : (health) => health === word;
}

export type Matcher<T> = (item: T) => boolean;
export type RowMatcher = Matcher<LiveRow>;

// How a filter reads the items it tests: the row, the row's filter text, and the `letterMask` of its lower-case name.
export interface FilterReads<T> {
  row: (item: T) => LiveRow;
  text: (item: T) => string;
  letters: (item: T) => number;
}

// The filter as two tests of one item: the words (or the health query), and the fuzzy name match shown when no item
// matches the words (none for an empty filter or a health query).
export function filterMatchers<T>(
  filter: string,
  health: Health | null,
  reads: FilterReads<T>,
): { words: Matcher<T>; fuzzy: Matcher<T> | null } {
  const q = filter.trim().toLowerCase();
  const inChip: Matcher<T> = health === null ? () => true : (item) => reads.row(item).health === health;
  const asked = healthQuery.exec(q);
  if (asked) {
    const matches = healthMatcher(asked[1]);
    return { words: (item) => inChip(item) && matches(reads.row(item).health), fuzzy: null };
  }
  if (q === '') return { words: inChip, fuzzy: null };
  const words = q.split(/\s+/);
  const [word] = words;
  const needed = letterMask(q);
  return {
    // One word without a chip, as while typing, is tested without the loop.
    words:
      words.length === 1 && health === null
        ? (item) => reads.text(item).includes(word)
        : (item) => {
            if (!inChip(item)) return false;
            const text = reads.text(item);
            for (const word of words) if (!text.includes(word)) return false;
            return true;
          },
    // Tried only when no row matches the words, and only on names that hold every character of the text.
    fuzzy: (item) => inChip(item) && (reads.letters(item) & needed) === needed && fuzzyMatches(q, reads.row(item).name),
  };
}

// Whether every row `after` lets through is one `before` let through: each earlier word is part of a later one
// (typing on at the end of the filter narrows it so).
export function narrows(before: string, after: string): boolean {
  const [was, now] = [before.trim().toLowerCase(), after.trim().toLowerCase()];
  if (healthQuery.test(was) || healthQuery.test(now)) return false;
  const nowWords = now === '' ? [] : now.split(/\s+/);
  return was === '' || was.split(/\s+/).every((word) => nowWords.some((later) => later.includes(word)));
}

export interface VisibleInputs {
  filter: string;
  health: Health | null;
  sort: SortState;
  colIndex: ReadonlyMap<string, number>;
  usage: UsageLookup;
}

// A click on the sorted column turns its direction; a click on another column sorts by it, ascending.
export function nextSort(sort: SortState, column: string): SortState {
  return sort.column === column ? { column, direction: sort.direction === 1 ? -1 : 1 } : { column, direction: 1 };
}
