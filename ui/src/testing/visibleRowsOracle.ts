// The resource table's rows as a plain function of the whole list: filtered, then sorted, from scratch. The live
// table keeps its order between frames instead (views/resources/liveOrder.ts); its tests compare it with this.
import type { Health } from '../bridge/types';
import { letterMask } from '../catalog/fuzzy';
import type { LiveRow } from '../hooks/useWatch';
import {
  cellValue,
  createdMs,
  filterMatchers,
  searchText,
  usageValue,
  type FilterReads,
  type SortState,
  type UsageLookup,
  type VisibleInputs,
} from '../views/resources/visibleRows';

// Computed once per row object: a replaced row gets a new text, a removed one takes its text with it.
const searchTexts = new WeakMap<LiveRow, string>();
export function rowSearchText(row: LiveRow): string {
  let text = searchTexts.get(row);
  if (text === undefined) {
    text = searchText(row);
    searchTexts.set(row, text);
  }
  return text;
}

export const rowReads: FilterReads<LiveRow> = {
  row: (row) => row,
  text: rowSearchText,
  letters: (row) => letterMask(row.name.toLowerCase()),
};

export function filterRows(rows: readonly LiveRow[], filter: string, health: Health | null): LiveRow[] {
  const { words, fuzzy } = filterMatchers(filter, health, rowReads);
  const found = rows.filter(words);
  return found.length > 0 || fuzzy === null ? found : rows.filter(fuzzy);
}

// Numeric runs compare as numbers (pod-2 before pod-10); case and accents do not count.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

type Keyed<K> = { key: K; row: LiveRow };

// Decorates each row with its sort key once, so that a sort of many rows reads each row's value once.
function sortBy<K>(
  rows: readonly LiveRow[],
  keyOf: (row: LiveRow) => K,
  compare: (a: Keyed<K>, b: Keyed<K>) => number,
) {
  return rows
    .map((row) => ({ key: keyOf(row), row }))
    .sort(compare)
    .map((keyed) => keyed.row);
}

const byName = (a: LiveRow, b: LiveRow) => collator.compare(a.name, b.name);

export function sortRows(
  rows: readonly LiveRow[],
  sort: SortState,
  colIndex: ReadonlyMap<string, number>,
  usage: UsageLookup,
): LiveRow[] {
  const { column, direction } = sort;
  if (column === 'CPU' || column === 'Memory') {
    return sortBy(
      rows,
      (row) => usageValue(row, column, usage),
      (a, b) => (b.key - a.key) * direction || byName(a.row, b.row),
    );
  }
  if (column === 'Age') {
    // Direction 1 puts the newest object first; objects created at the same moment keep their order.
    return sortBy(rows, createdMs, (a, b) => (b.key - a.key) * direction);
  }
  return sortBy(
    rows,
    (row) => cellValue(row, column, colIndex),
    (a, b) => collator.compare(a.key, b.key) * direction || byName(a.row, b.row),
  );
}

export function visibleRows(rows: readonly LiveRow[], { filter, health, sort, colIndex, usage }: VisibleInputs) {
  return sortRows(filterRows(rows, filter, health), sort, colIndex, usage);
}
