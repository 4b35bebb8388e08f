// The visible rows of a live table, kept up to date between published frames without sorting everything again.
// A new frame differs from the last by a few replaced, added and removed rows: those are found by walking both row
// lists by identity (the live map keeps the place of a replaced row and puts new ones at the end) and merged into
// the kept orders. Three orders are kept, each a subsequence of the one before it where they differ: all rows by
// name, all rows by the sort column, and the rows the filter and the health chip let through. So a new filter only
// selects from the sorted rows, and a new sort column only ranks the column's distinct values and places the rows
// by name under their value's rank, with no sort of all rows. Ties fall back to the name and then to the live map's
// order (the time alone for Age), so every order equals a stable sort of the whole list. The same changes keep the
// count of rows per health over all rows: reading a field of every one of a hundred thousand row objects costs
// more than a frame has on a busy machine.
import type { Health } from '../../bridge/types';
import { timed } from '../../hooks/stepTimings';
import type { LiveRow } from '../../hooks/useWatch';
import { collated, compareCollated, type Collated } from './collation';
import { healthCounts } from './tableLayout';
import {
  cellValue, filterMatchers, narrows, searchText, type FilterReads, type Matcher, type UsageLookup,
  type VisibleInputs,
} from './visibleRows';

type SortValue = Collated | number;

// One row object with what its place in any order depends on. The place in the live map's order and the name's
// sort key pass to the row that replaces it (the key only under the same name, as nearly every change keeps).
interface Entry {
  readonly row: LiveRow;
  readonly name: Collated;
  readonly place: number;
  // The sort column's value, read again when `stamp` is behind the order's.
  value: SortValue;
  stamp: number;
  // The row's text for the filter, made ahead between frames or when first read.
  text: string | undefined;
}

// An order as entries and as the rows handed out, side by side.
interface Ordered {
  entries: Entry[];
  rows: LiveRow[];
}

type Compare = (a: Entry, b: Entry) => number;

const emptyOrder = (): Ordered => ({ entries: [], rows: [] });
const byNameThenPlace: Compare = (a, b) => compareCollated(a.name, b.name) || a.place - b.place;
const keepAll = () => true;
const entryReads: FilterReads<Entry> = {
  row: (entry) => entry.row,
  text: (entry) => (entry.text ??= searchText(entry.row)),
};

// Above this many changed rows a full sort is cheaper than merging them one by one.
const mergeLimit = (total: number) => Math.max(64, total >> 3);

export class LiveOrder {
  private inputs: VisibleInputs | null = null;
  private rows: readonly LiveRow[] = [];
  private readonly entryOf = new WeakMap<LiveRow, Entry>();
  private nextPlace = 0;
  // How far along the name order the filter texts are made ahead.
  private warmed = 0;
  private byName = emptyOrder();
  // The same object as `byName` while the rows sort by name, ascending.
  private sorted = emptyOrder();
  // The same object as `sorted` while neither a filter nor a health chip is set.
  private shown = emptyOrder();
  private fuzzy = false;
  private stamp = 0;
  // Sort keys of the sort column's texts: a column holds few distinct ones.
  private readonly texts = new Map<string, Collated>();
  private valueOf: (entry: Entry) => SortValue = () => 0;
  private compare: Compare = byNameThenPlace;
  private compareValues: (a: SortValue, b: SortValue) => number = () => 0;
  // The rows of each health among all rows of the last update; a new object whenever a count changed.
  counts: Readonly<Record<Health, number>> = healthCounts([]);

  update(rows: readonly LiveRow[], inputs: VisibleInputs): LiveRow[] {
    const { removed, added } = this.walk(rows);
    const changed = removed.length + added.length > 0;
    if (changed) this.tally(removed, added);
    if (added.length > mergeLimit(rows.length)) this.warmed = 0;
    else for (const entry of added) entry.text = searchText(entry.row);
    const previous = this.inputs;
    this.inputs = inputs;
    const sortChanged = previous === null || previous.sort !== inputs.sort || previous.colIndex !== inputs.colIndex ||
      previous.usage !== inputs.usage;
    const filterChanged = previous === null || previous.filter !== inputs.filter || previous.health !== inputs.health;
    const sortedWasByName = this.sorted === this.byName;
    const shownWasSorted = this.shown === this.sorted;

    if (changed) this.byName = this.mergeOrSort(this.byName, removed, added, byNameThenPlace);
    if (sortChanged) {
      this.prepareSort(inputs, previous);
      this.sorted = timed('sort', () => this.sortAll(inputs));
    } else if (changed && !sortedWasByName) {
      for (const entry of added) this.ready(entry);
      this.sorted = this.mergeOrSort(this.sorted, removed, added, this.compare);
    } else if (changed) {
      this.sorted = this.byName;
    }

    if (inputs.filter.trim() === '' && inputs.health === null) {
      this.shown = this.sorted;
      this.fuzzy = false;
    } else if (sortChanged || filterChanged || shownWasSorted) {
      // Rows that changed meanwhile are not in the shown rows yet: those narrow only a still table.
      this.shown = this.select(inputs, !changed && !sortChanged && !shownWasSorted && !this.fuzzy &&
        previous !== null && previous.health === inputs.health && narrows(previous.filter, inputs.filter));
    } else if (changed) {
      this.shown = this.mergeShown(removed, added, inputs) ?? this.select(inputs, false);
    }
    return this.shown.rows;
  }

  // Makes the filter texts of the rows ahead of the first keystroke in the filter, until `deadline` (a time of
  // performance.now()); changed rows get theirs as they arrive. Whether rows remain without one.
  makeFilterTexts(deadline: number): boolean {
    const { entries } = this.byName;
    for (; this.warmed < entries.length; this.warmed++) {
      if ((this.warmed & 255) === 0 && performance.now() > deadline) return true;
      entryReads.text(entries[this.warmed]);
    }
    return false;
  }

  // Which row objects left (removed or replaced) and which arrived (added or replacing) since the last frame.
  private walk(rows: readonly LiveRow[]): { removed: Entry[]; added: Entry[] } {
    const previous = this.rows;
    this.rows = rows;
    const removed: Entry[] = [];
    const added: Entry[] = [];
    const gone = (row: LiveRow) => removed.push(this.entryOf.get(row) as Entry);
    let at = 0;
    for (const row of rows) {
      while (at < previous.length && previous[at] !== row && previous[at].key !== row.key) gone(previous[at++]);
      let entry: Entry;
      if (at < previous.length) {
        const before = previous[at++];
        if (before === row) continue;
        gone(before);
        const old = this.entryOf.get(before) as Entry;
        entry = this.entry(row, before.name === row.name ? old.name : collated(row.name), old.place);
      } else {
        entry = this.entryOf.get(row) ?? this.entry(row, collated(row.name), this.nextPlace++);
      }
      added.push(entry);
    }
    while (at < previous.length) gone(previous[at++]);
    return { removed, added };
  }

  private entry(row: LiveRow, name: Collated, place: number): Entry {
    const entry: Entry = { row, name, place, value: 0, stamp: -1, text: undefined };
    this.entryOf.set(row, entry);
    return entry;
  }

  private tally(removed: readonly Entry[], added: readonly Entry[]): void {
    const [gone, come] = [removed, added].map((entries) => healthCounts(entries.map((entry) => entry.row)));
    const counts = { ...this.counts };
    for (const health of Object.keys(counts) as Health[]) counts[health] += come[health] - gone[health];
    this.counts = counts;
  }

  private prepareSort({ sort, colIndex, usage }: VisibleInputs, previous: VisibleInputs | null): void {
    this.stamp++;
    if (previous === null || previous.sort.column !== sort.column || previous.colIndex !== colIndex) this.texts.clear();
    const { column, direction } = sort;
    if (column === 'CPU' || column === 'Memory') {
      this.valueOf = (entry) => usageValue(entry.row, column, usage);
      this.compareValues = (a, b) => ((b as number) - (a as number)) * direction;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || byNameThenPlace(a, b);
    } else if (column === 'Age') {
      // Direction 1 puts the newest object first; objects created at the same moment keep their order.
      this.valueOf = (entry) => createdMs(entry.row);
      this.compareValues = (a, b) => ((b as number) - (a as number)) * direction;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || a.place - b.place;
    } else if (column === 'Name') {
      this.valueOf = (entry) => entry.name;
      this.compareValues = (a, b) => compareCollated(a as Collated, b as Collated) * direction;
      this.compare = (a, b) => this.compareValues(a.name, b.name) || a.place - b.place;
    } else {
      this.valueOf = (entry) => this.collatedText(cellValue(entry.row, column, colIndex));
      this.compareValues = (a, b) => compareCollated(a as Collated, b as Collated) * direction;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || byNameThenPlace(a, b);
    }
  }

  private collatedText(text: string): Collated {
    let value = this.texts.get(text);
    if (value === undefined) {
      // Unique texts (addresses) would otherwise pile up as rows come and go.
      if (this.texts.size > 2 * this.rows.length + 1024) this.texts.clear();
      this.texts.set(text, (value = collated(text)));
    }
    return value;
  }

  private ready(entry: Entry): Entry {
    if (entry.stamp !== this.stamp) {
      entry.value = this.valueOf(entry);
      entry.stamp = this.stamp;
    }
    return entry;
  }

  // All rows in the sort column's order, from the name order (or the live map's order for Age).
  private sortAll({ sort }: VisibleInputs): Ordered {
    if (sort.column === 'Name') return sort.direction === 1 ? this.byName : reverseKeepingTies(this.byName);
    const source = sort.column === 'Age' ? this.liveEntries() : this.byName.entries;
    for (const entry of source) this.ready(entry);
    return rankSort(source, this.compareValues);
  }

  // The entries of the live rows, in the live map's order.
  private liveEntries(): Entry[] {
    return this.rows.map((row) => this.entryOf.get(row) as Entry);
  }

  // `list` with the changes merged in (the same object), or sorted again when the changes are many.
  private mergeOrSort(list: Ordered, removed: readonly Entry[], added: readonly Entry[], compare: Compare): Ordered {
    if (removed.length + added.length <= mergeLimit(this.rows.length)) {
      return merge(list, removed, added, compare, keepAll);
    }
    if (compare === byNameThenPlace) {
      const entries = timed('sort', () => this.liveEntries().sort(compare));
      return { entries, rows: entries.map((entry) => entry.row) };
    }
    return this.sortAll(this.inputs as VisibleInputs);
  }

  // The sorted rows the filter and the chip let through, from the rows shown before when the new filter can only
  // narrow them.
  private select({ filter, health }: VisibleInputs, narrowing: boolean): Ordered {
    const { words, fuzzy } = filterMatchers(filter, health, entryReads);
    const kept = pick(narrowing ? this.shown : this.sorted, words);
    this.fuzzy = kept.entries.length === 0 && fuzzy !== null;
    return this.fuzzy && fuzzy ? pick(this.sorted, fuzzy) : kept;
  }

  // The shown rows with the changes merged in; null when the filter's fallback may have to change (the word matches
  // ran out, or a row now matches the words while the fuzzy fallback is shown).
  private mergeShown(removed: readonly Entry[], added: readonly Entry[], inputs: VisibleInputs): Ordered | null {
    const { words, fuzzy } = filterMatchers(inputs.filter, inputs.health, entryReads);
    if (this.fuzzy && added.some(words)) return null;
    const shown = this.fuzzy && fuzzy ? fuzzy : words;
    const merged = merge(this.shown, removed, added, this.compare, shown);
    return merged.entries.length === 0 && !this.fuzzy && fuzzy !== null ? null : merged;
  }
}

function pick(list: Ordered, keep: Matcher<Entry>): Ordered {
  const entries: Entry[] = [];
  const rows: LiveRow[] = [];
  for (const entry of list.entries) {
    if (keep(entry)) {
      entries.push(entry);
      rows.push(entry.row);
    }
  }
  return { entries, rows };
}

// `list` with the removed entries taken out and the added ones put in their places, of those `keep` lets through.
// Done in place: a new list of a hundred thousand rows on every frame costs more (the engine maps and clears fresh
// memory for each) than moving the rows after the first change along.
function merge(list: Ordered, removed: readonly Entry[], added: readonly Entry[], compare: Compare,
  keep: Matcher<Entry>): Ordered {
  const { entries, rows } = list;
  const gone = removed.filter(keep).map((entry) => indexOf(entries, entry, compare))
    .filter((at) => at >= 0).sort((a, b) => a - b);
  const coming = added.filter(keep).sort(compare);
  // Where each new entry goes, found before anything moves: at one index the new entries go first, then the entry
  // there leaves.
  const slots = coming.map((entry) => insertionPoint(entries, entry, compare));
  // Plain loops over locals: these moves run over most rows on every frame.
  let kept = gone.length > 0 ? gone[0] : entries.length;
  for (let skip = 0; skip < gone.length; skip++) {
    const end = skip + 1 < gone.length ? gone[skip + 1] : entries.length;
    for (let from = gone[skip] + 1; from < end; from++, kept++) {
      entries[kept] = entries[from];
      rows[kept] = rows[from];
    }
  }
  for (let next = 0, skip = 0; next < slots.length; next++) {
    while (skip < gone.length && gone[skip] < slots[next]) skip++;
    slots[next] -= skip;
  }
  entries.length = rows.length = kept + coming.length;
  for (let next = coming.length - 1, from = kept - 1, to = entries.length - 1; next >= 0; next--, to--) {
    for (; from >= slots[next]; from--, to--) {
      entries[to] = entries[from];
      rows[to] = rows[from];
    }
    entries[to] = coming[next];
    rows[to] = coming[next].row;
  }
  return list;
}

// Where `entry` stands in `order`; -1 when it is not there.
function indexOf(order: readonly Entry[], entry: Entry, compare: Compare): number {
  const at = insertionPoint(order, entry, compare) - 1;
  return at >= 0 && order[at] === entry ? at : -1;
}

// The index of the first entry of `order` that sorts after `entry`.
function insertionPoint(order: readonly Entry[], entry: Entry, compare: Compare): number {
  let low = 0;
  let high = order.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compare(order[middle], entry) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The entries of `source` ordered by value, keeping the order of `source` among equal values: the distinct values
// are sorted (a column holds few), then every entry is placed under its value's rank in one pass.
function rankSort(source: readonly Entry[], compareValues: (a: SortValue, b: SortValue) => number): Ordered {
  const indexOfValue = new Map<SortValue, number>();
  const distinct: SortValue[] = [];
  const valueIndex = new Int32Array(source.length);
  source.forEach((entry, at) => {
    let index = indexOfValue.get(entry.value);
    if (index === undefined) {
      indexOfValue.set(entry.value, (index = distinct.length));
      distinct.push(entry.value);
    }
    valueIndex[at] = index;
  });
  const byValue = distinct.map((_, index) => index).sort((a, b) => compareValues(distinct[a], distinct[b]));
  // Values that compare equal (texts apart only in case) share a rank.
  const rankOf = new Int32Array(distinct.length);
  const starts = new Int32Array(distinct.length + 1);
  let rank = -1;
  byValue.forEach((index, at) => {
    if (at === 0 || compareValues(distinct[byValue[at - 1]], distinct[index]) !== 0) rank++;
    rankOf[index] = rank;
  });
  for (let at = 0; at < source.length; at++) starts[rankOf[valueIndex[at]] + 1]++;
  for (let at = 1; at < starts.length; at++) starts[at] += starts[at - 1];
  const entries = new Array<Entry>(source.length);
  const rows = new Array<LiveRow>(source.length);
  for (let at = 0; at < source.length; at++) {
    const to = starts[rankOf[valueIndex[at]]]++;
    entries[to] = source[at];
    rows[to] = source[at].row;
  }
  return { entries, rows };
}

// The name order turned round, rows of equal names still in the live map's order.
function reverseKeepingTies({ entries }: Ordered): Ordered {
  const reversed = entries.slice().reverse();
  for (let start = 0; start < reversed.length; ) {
    let end = start + 1;
    while (end < reversed.length && compareCollated(reversed[end - 1].name, reversed[end].name) === 0) end++;
    for (let low = start, high = end - 1; low < high; low++, high--) {
      [reversed[low], reversed[high]] = [reversed[high], reversed[low]];
    }
    start = end;
  }
  return { entries: reversed, rows: reversed.map((entry) => entry.row) };
}

function usageValue(row: LiveRow, column: 'CPU' | 'Memory', usage: UsageLookup): number {
  const field = column === 'CPU' ? 'cpu' : 'mem';
  const pod = usage.podUsage(row);
  if (pod) return pod[field] ?? -1;
  return usage.nodeEntry(row)?.[field] ?? -1;
}

function createdMs(row: LiveRow): number {
  const ms = row.created ? Date.parse(row.created) : NaN;
  return Number.isNaN(ms) ? 0 : ms;
}
