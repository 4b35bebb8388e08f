// The visible rows of a live table, kept up to date between published frames without sorting everything again.
// While the filter, the health chip, the sort and the columns stay as they are, a new frame differs from the last by
// a few replaced, added and removed rows: those are found by walking both row lists by identity (the live map keeps
// the place of a replaced row and puts new ones at the end) and merged into the previous order. Sort values are
// read once per row object. Ties fall back to the live map's order, so the result is the same as a stable sort of
// the whole list. The same changes keep the count of rows per health over all rows: reading a field of every one of
// a hundred thousand row objects costs more than a frame has on a busy machine.
import type { Health } from '../../bridge/types';
import { timed } from '../../hooks/stepTimings';
import type { LiveRow } from '../../hooks/useWatch';
import { collated, compareCollated, type Collated } from './collation';
import { healthCounts } from './tableLayout';
import { cellValue, filterMatchers, type UsageLookup, type VisibleInputs } from './visibleRows';

type SortValue = Collated | number;

// What a row object's place in any order depends on apart from the sort column, kept for its lifetime: its place in
// the live map's order, and its name's sort key (made when first needed, and taken over by the row that replaces it
// under the same name, as nearly every change does).
interface RowInfo {
  place: number;
  name: Collated | undefined;
}

// A row with what its place in the order depends on, read once per row object and sort column.
interface Entry {
  row: LiveRow;
  value: SortValue;
  name: Collated;
  place: number;
}

// Above this many changed rows a full sort is cheaper than merging them one by one.
const mergeLimit = (total: number) => Math.max(64, total >> 3);

export class LiveOrder {
  private inputs: VisibleInputs | null = null;
  private rows: readonly LiveRow[] = [];
  // The visible order, as entries and as the rows handed out (the same order).
  private entries: Entry[] = [];
  private result: LiveRow[] = [];
  private fuzzy = false;
  private readonly info = new WeakMap<LiveRow, RowInfo>();
  private nextPlace = 0;
  // Entries per sort column, kept while the columns and the usage figures stay: turning the direction or coming
  // back to a column reads no row's value again.
  private readonly caches = new Map<string, WeakMap<LiveRow, Entry>>();
  private cache = new WeakMap<LiveRow, Entry>();
  private valueOf: (row: LiveRow, name: Collated) => SortValue = () => 0;
  private compare: (a: Entry, b: Entry) => number = () => 0;
  // The rows of each health among all rows of the last update; a new object whenever a count changed.
  counts: Readonly<Record<Health, number>> = healthCounts([]);

  update(rows: readonly LiveRow[], inputs: VisibleInputs): LiveRow[] {
    const changes = this.walk(rows);
    this.tally(changes);
    const previous = this.inputs;
    this.inputs = inputs;
    const sameView = previous !== null && previous.filter === inputs.filter && previous.health === inputs.health &&
      previous.sort === inputs.sort && previous.colIndex === inputs.colIndex && previous.usage === inputs.usage;
    if (!sameView && (previous === null || previous.sort !== inputs.sort || previous.colIndex !== inputs.colIndex ||
      previous.usage !== inputs.usage)) {
      this.prepareSort(inputs, previous);
    }
    if (!sameView || changes.removed.length + changes.added.length > mergeLimit(rows.length)) {
      return this.fullOrder(rows, inputs);
    }
    if (changes.removed.length + changes.added.length === 0) return this.result;
    return this.merge(changes, inputs) ?? this.fullOrder(rows, inputs);
  }

  // Which row objects left (removed or replaced) and which arrived (added or replacing) since the last frame.
  private walk(rows: readonly LiveRow[]): { removed: LiveRow[]; added: LiveRow[] } {
    const previous = this.rows;
    this.rows = rows;
    const removed: LiveRow[] = [];
    const added: LiveRow[] = [];
    let at = 0;
    for (const row of rows) {
      while (at < previous.length && previous[at] !== row && previous[at].key !== row.key) removed.push(previous[at++]);
      if (at < previous.length) {
        const before = previous[at++];
        if (before === row) continue;
        removed.push(before);
        const { place, name } = this.info.get(before) as RowInfo;
        this.info.set(row, { place, name: before.name === row.name ? name : undefined });
      } else if (!this.info.has(row)) {
        this.info.set(row, { place: this.nextPlace++, name: undefined });
      }
      added.push(row);
    }
    while (at < previous.length) removed.push(previous[at++]);
    return { removed, added };
  }

  private tally({ removed, added }: { removed: LiveRow[]; added: LiveRow[] }): void {
    if (removed.length + added.length === 0) return;
    const [gone, come] = [healthCounts(removed), healthCounts(added)];
    const counts = { ...this.counts };
    for (const health of Object.keys(counts) as Health[]) counts[health] += come[health] - gone[health];
    this.counts = counts;
  }

  private prepareSort({ sort, colIndex, usage }: VisibleInputs, previous: VisibleInputs | null): void {
    if (previous === null || previous.colIndex !== colIndex || previous.usage !== usage) this.caches.clear();
    const { column, direction } = sort;
    let cache = this.caches.get(column);
    if (!cache) this.caches.set(column, (cache = new WeakMap()));
    this.cache = cache;
    const byName = (a: Entry, b: Entry) => compareCollated(a.name, b.name);
    if (column === 'CPU' || column === 'Memory') {
      this.valueOf = (row) => usageValue(row, column, usage);
      this.compare = (a, b) => ((b.value as number) - (a.value as number)) * direction || byName(a, b) ||
        a.place - b.place;
    } else if (column === 'Age') {
      // Direction 1 puts the newest object first; objects created at the same moment keep their order.
      this.valueOf = createdMs;
      this.compare = (a, b) => ((b.value as number) - (a.value as number)) * direction || a.place - b.place;
    } else {
      this.valueOf = column === 'Name' ? (_, name) => name : (row) => collated(cellValue(row, column, colIndex));
      this.compare = (a, b) => compareCollated(a.value as Collated, b.value as Collated) * direction ||
        byName(a, b) || a.place - b.place;
    }
  }

  private entryOf(row: LiveRow): Entry {
    let entry = this.cache.get(row);
    if (entry === undefined) {
      const info = this.info.get(row) as RowInfo;
      const name = (info.name ??= collated(row.name));
      entry = { row, value: this.valueOf(row, name), name, place: info.place };
      this.cache.set(row, entry);
    }
    return entry;
  }

  private fullOrder(rows: readonly LiveRow[], { filter, health }: VisibleInputs): LiveRow[] {
    const { words, fuzzy } = filterMatchers(filter, health);
    let kept = rows.filter(words);
    this.fuzzy = kept.length === 0 && fuzzy !== null;
    if (this.fuzzy && fuzzy) kept = rows.filter(fuzzy);
    const entries = kept.map((row) => this.entryOf(row));
    timed('sort', () => entries.sort(this.compare));
    this.entries = entries;
    return (this.result = entries.map((entry) => entry.row));
  }

  // The last order with the changes merged in; null when the filter's fallback may have to change (the word
  // matches ran out, or a row now matches the words while the fuzzy fallback is shown).
  private merge({ removed, added }: { removed: LiveRow[]; added: LiveRow[] }, inputs: VisibleInputs): LiveRow[] | null {
    const { words, fuzzy } = filterMatchers(inputs.filter, inputs.health);
    if (this.fuzzy && added.some(words)) return null;
    const shown = this.fuzzy && fuzzy ? fuzzy : words;
    const order = this.entries;
    const gone = removed.filter(shown).map((row) => this.indexOf(order, this.entryOf(row))).filter((at) => at >= 0);
    const coming = added.filter(shown).map((row) => this.entryOf(row)).sort(this.compare);
    if (order.length - gone.length + coming.length === 0 && !this.fuzzy && fuzzy !== null) return null;
    gone.sort((a, b) => a - b);
    const slots = coming.map((entry) => this.insertionPoint(order, entry));
    // The unchanged stretches between the changes are copied from the entries and from the rows side by side:
    // reading every entry for its row would touch a hundred thousand objects on every frame.
    const length = order.length - gone.length + coming.length;
    const entries = new Array<Entry>(length);
    const rows = new Array<LiveRow>(length);
    const before = this.result;
    let out = 0;
    let from = 0;
    const keep = (to: number) => {
      for (; from < to; from++) {
        entries[out] = order[from];
        rows[out++] = before[from];
      }
    };
    for (let next = 0, skip = 0; next < coming.length || skip < gone.length; ) {
      // At one index the new rows go first, then the row there leaves.
      if (next < coming.length && (skip === gone.length || slots[next] <= gone[skip])) {
        keep(slots[next]);
        entries[out] = coming[next];
        rows[out++] = coming[next++].row;
      } else {
        keep(gone[skip++]);
        from++;
      }
    }
    keep(order.length);
    this.entries = entries;
    return (this.result = rows);
  }

  // Where `entry` stands in `order`; -1 when it is not there.
  private indexOf(order: readonly Entry[], entry: Entry): number {
    const at = this.insertionPoint(order, entry) - 1;
    return at >= 0 && order[at] === entry ? at : -1;
  }

  // The index of the first entry of `order` that sorts after `entry`.
  private insertionPoint(order: readonly Entry[], entry: Entry): number {
    let low = 0;
    let high = order.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.compare(order[middle], entry) <= 0) low = middle + 1;
      else high = middle;
    }
    return low;
  }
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
