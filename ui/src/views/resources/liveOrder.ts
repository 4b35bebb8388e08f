// The visible rows of a live table, kept up to date between published frames without sorting everything again.
// A new frame differs from the last by a few replaced, added and removed rows, which the live map's feed names; they
// are merged into the kept orders. Three orders are kept, each a subsequence of the one before it where they differ:
// all rows by name, all rows by the sort column, and the rows the filter and the health chip let through. So a new
// filter only selects from the sorted rows (from the rows shown before, when it narrows them), and a new sort column
// only ranks the column's distinct values and places the rows by name under their value's rank, with no sort of all
// rows. Ties fall back to the name and then to the live map's order (the time alone for Age), so every order equals
// a stable sort of the whole list. The same changes keep the count of rows per health over all rows: reading a field
// of every one of a hundred thousand row objects costs more than a frame has on a busy machine. What a filter or a
// sort reads of a row (its filter text, its column values) is read once per row object, mostly ahead between frames;
// a new table picks and shows its first screenful by name before it orders the rest.
import type { Health } from '../../bridge/types';
import { letterMask } from '../../catalog/fuzzy';
import type { RowChange, RowFeed } from '../../hooks/liveMap';
import { timed } from '../../hooks/stepTimings';
import type { LiveRow } from '../../hooks/useWatch';
import {
  collated,
  collator,
  compareCollated,
  compareKeyedTexts,
  hasSortKey,
  sortKey,
  type Collated,
} from './collation';
import { healthCounts } from './tableLayout';
import {
  cellValue,
  createdMs,
  filterMatchers,
  narrows,
  searchText,
  usageValue,
  type FilterReads,
  type Matcher,
  type VisibleInputs,
} from './visibleRows';

// A text column's value is the one `Collated` of its text, which also carries the text's rank in a sort.
interface RankedText extends Collated {
  sort: number;
  rank: number;
}

type SortValue = RankedText | number;

// One row object with what its place in any order depends on. The place in the live map's order and the name's
// sort key pass to the row that replaces it (the key only under the same name, as nearly every change keeps).
interface Entry {
  readonly row: LiveRow;
  // Made when the row first takes part in a sort by name; the first screenful of a new table is picked without it.
  name: Collated | null;
  place: number;
  // In the kept orders: a feed's changes may repeat what a fresh start from its rows already holds.
  live: boolean;
  // The sort column's value, read again when `stamp` is behind the order's.
  value: SortValue;
  stamp: number;
  // The values of the text columns and of Age by the column's slot, kept while `keysOf` is the order's.
  keys: (SortValue | undefined)[];
  keysOf: number;
  // The row's text for the filter and the characters of its name, made ahead between frames or when first read.
  text: string | undefined;
  letters: number;
}

// An order as entries and as the rows handed out, side by side.
interface Ordered {
  entries: Entry[];
  rows: LiveRow[];
}

type Compare = (a: Entry, b: Entry) => number;

const emptyOrder = (): Ordered => ({ entries: [], rows: [] });
const noKeys: (SortValue | undefined)[] = [];
const nameOf = (entry: Entry) => (entry.name ??= collated(entry.row.name));
const byNameThenPlace: Compare = (a, b) => compareCollated(nameOf(a), nameOf(b)) || a.place - b.place;
const keepAll = () => true;
const entryReads: FilterReads<Entry> = {
  row: (entry) => entry.row,
  text: (entry) => (entry.text ??= searchText(entry.row)),
  letters: (entry) => (entry.letters < 0 ? (entry.letters = letterMask(entry.row.name.toLowerCase())) : entry.letters),
};
// What a filter reads of a row, made once per row object.
function readyForFilter(entry: Entry): void {
  entryReads.text(entry);
  entryReads.letters(entry);
}

// Above this many changed rows a full sort is cheaper than merging them one by one.
const mergeLimit = (total: number) => Math.max(64, total >> 3);

// A new table of more rows than this orders and shows its first screenful before it orders the rest, when it shows
// all rows by name.
const firstScreen = 128;
const firstScreenFrom = 4 * firstScreen;
const onlyFirstScreen = ({ filter, health, sort }: VisibleInputs) =>
  filter.trim() === '' && health === null && sort.column === 'Name' && sort.direction === 1;

export class LiveOrder {
  private inputs: VisibleInputs | null = null;
  private feed: RowFeed | null = null;
  private version = 0;
  private readonly entryOf = new WeakMap<LiveRow, Entry>();
  private nextPlace = 0;
  // How far along the name order the filter texts are made ahead.
  private warmed = 0;
  // How far along it the column values are.
  private valued = 0;
  private byName = emptyOrder();
  // The same object as `byName` while the rows sort by name, ascending.
  private sorted = emptyOrder();
  // The same object as `sorted` while neither a filter nor a health chip is set.
  private shown = emptyOrder();
  private fuzzy = false;
  // The sort column's values are read again after the column, the columns or the usage figures changed.
  private stamp = 0;
  // Counts the sorts, to find each one's distinct texts.
  private sorts = 0;
  // Each text column's values, one per distinct text: a column holds few.
  private readonly texts = new Map<string, Map<string, RankedText>>();
  // The slot of each column's value in the entries' kept values, for the columns of `keysColumns`; `keysOf` counts
  // the changes of the columns, which make every kept value stale.
  private readonly slots = new Map<string, number>();
  private keysColumns: ReadonlyMap<string, number> | null = null;
  private keysOf = 0;
  // What `readAhead` reads, for the columns of `aheadOf`.
  private ahead: { read: (entry: Entry) => SortValue; texts: Map<string, RankedText> | undefined }[] = [];
  private aheadOf: ReadonlyMap<string, number> | null = null;
  private valueOf: (entry: Entry) => SortValue = () => 0;
  private compare: Compare = byNameThenPlace;
  private compareValues: (a: SortValue, b: SortValue) => number = () => 0;
  // While true, only the first screenful of the name order is in order; the next update orders the rest.
  partial = false;
  // The rows of each health among all rows of the last update; a new object whenever a count changed.
  counts: Readonly<Record<Health, number>> = healthCounts([]);

  // Every row of the feed as of the last update.
  get total(): number {
    return this.byName.entries.length;
  }

  update(feed: RowFeed, inputs: VisibleInputs): LiveRow[] {
    const previous = this.inputs;
    this.inputs = inputs;
    const changes = feed === this.feed ? feed.changesSince(this.version) : null;
    this.version = feed.version;
    if (changes === null) {
      this.restart(feed, inputs);
      return this.shown.rows;
    }
    if (this.partial && onlyFirstScreen(inputs)) {
      this.takeFirstScreen(changes);
      return this.shown.rows;
    }
    if (this.partial) this.finishNameOrder();
    const { removed, added } = this.take(changes);
    const changed = removed.length + added.length > 0;
    if (changed) this.tally(removed, added);
    if (added.length > mergeLimit(this.total)) this.warmed = this.valued = 0;
    else for (const entry of added) this.readAhead(entry);
    const sortChanged =
      previous === null ||
      previous.sort !== inputs.sort ||
      previous.colIndex !== inputs.colIndex ||
      previous.usage !== inputs.usage;
    const filterChanged = previous === null || previous.filter !== inputs.filter || previous.health !== inputs.health;
    const sortedWasByName = this.sorted === this.byName;
    const shownWasSorted = this.shown === this.sorted;

    if (changed) this.byName = this.mergeOrSort(this.byName, removed, added, byNameThenPlace);
    // New usage figures under a usage sort column move the rows whose figure changed, and only those.
    let moved: Entry[] | null = null;
    if (sortChanged) {
      this.prepareSort(inputs, previous);
      const figuresOnly = previous !== null && previous.sort === inputs.sort && previous.colIndex === inputs.colIndex;
      if (figuresOnly && !sortedWasByName) moved = this.takeMoved();
    }
    const coming = moved === null ? added : [...added, ...moved];
    if (sortChanged && moved === null) {
      this.sorted = timed('sort', () => this.sortAll(inputs));
    } else if (coming.length + removed.length > 0 && !sortedWasByName) {
      for (const entry of added) this.ready(entry);
      const kept = this.sorted;
      this.sorted = this.mergeOrSort(this.sorted, removed, coming, this.compare);
      if (this.sorted !== kept) moved = null;
    } else if (changed) {
      this.sorted = this.byName;
    }
    const resorted = sortChanged && moved === null;

    if (inputs.filter.trim() === '' && inputs.health === null) {
      this.shown = this.sorted;
      this.fuzzy = false;
    } else if (resorted || shownWasSorted) {
      this.shown = this.select(inputs, null);
    } else {
      // The shown rows hold the rows of the previous filter: this frame's changes are merged in under it first.
      const before = previous as VisibleInputs;
      if (coming.length + removed.length > 0) {
        this.shown = this.mergeShown(removed, coming, before) ?? this.select(before, null);
      }
      if (filterChanged) {
        this.shown = this.select(
          inputs,
          !this.fuzzy && before.health === inputs.health && narrows(before.filter, inputs.filter) ? this.shown : null,
        );
      }
    }
    return this.shown.rows;
  }

  // Makes what a first keystroke in the filter and a first click on a header read of each row ahead of them, until
  // `deadline` (a time of performance.now()): the filter texts and the values of the text columns and of Age.
  // Changed rows get their filter texts as they arrive. Whether rows remain to be done.
  makeAhead(deadline: number): boolean {
    const { entries } = this.byName;
    // The filter texts of all rows first, then the column values.
    for (; this.warmed < entries.length; this.warmed++) {
      if ((this.warmed & 255) === 0 && performance.now() > deadline) return true;
      readyForFilter(entries[this.warmed]);
    }
    for (; this.valued < entries.length; this.valued++) {
      if ((this.valued & 255) === 0 && performance.now() > deadline) return true;
      this.readAhead(entries[this.valued]);
    }
    return false;
  }

  // A column of mostly distinct texts (addresses) is read when it is first sorted instead: its values would hold
  // more memory than they save time.
  private readAhead(entry: Entry): void {
    readyForFilter(entry);
    const colIndex = this.inputs?.colIndex;
    if (colIndex === undefined) return;
    if (this.aheadOf !== colIndex) {
      this.aheadOf = colIndex;
      this.ahead = ['Namespace', 'Age', ...colIndex.keys()].map((column) => ({
        read: this.keptValue(column, colIndex),
        texts: this.texts.get(column),
      }));
    }
    for (const { read, texts } of this.ahead) if (texts === undefined || texts.size < 4096) read(entry);
  }

  // Where the row of `key` stands among the shown rows; -1 when it is not shown.
  indexOfKey(key: string): number {
    const { entries } = this.shown;
    const row = this.feed?.get(key);
    const entry = row === undefined ? undefined : this.entryOf.get(row);
    // The feed may already hold a newer row of the key than the kept orders, until the next publish.
    if (entry === undefined || !entry.live || this.partial) return entries.findIndex((kept) => kept.row.key === key);
    const compare = this.shown === this.byName ? byNameThenPlace : this.compare;
    const at = insertionPoint(entries, entry, compare) - 1;
    return at >= 0 && entries[at] === entry ? at : -1;
  }

  // Starts again from the feed's rows: a new run, or changes too many for the feed to keep (as while a table loads:
  // until its rows stop coming in bulk, each frame orders its first screenful only).
  private restart(feed: RowFeed, inputs: VisibleInputs): void {
    const rows = feed.rows();
    const first = this.total === 0 || this.partial;
    for (const entry of this.byName.entries) entry.live = false;
    const entries: Entry[] = [];
    for (let at = 0; at < rows.length; at++) {
      const entry = this.entryOf.get(rows[at]) ?? this.entry(rows[at], null, at);
      entry.place = at;
      entry.live = true;
      entries.push(entry);
    }
    this.feed = feed;
    this.nextPlace = rows.length;
    this.counts = healthCounts(rows);
    this.warmed = this.valued = 0;
    this.fuzzy = false;
    if (first && rows.length > firstScreenFrom && onlyFirstScreen(inputs)) {
      this.byName = timed('first-screen', () => firstScreenful(entries));
      this.partial = true;
    } else {
      this.byName = timed('sort', () => sortedOrder(entries, byNameThenPlace));
    }
    this.prepareSort(inputs, null);
    this.sorted = inputs.sort.column === 'Name' && inputs.sort.direction === 1 ? this.byName : this.sortAll(inputs);
    this.shown = inputs.filter.trim() === '' && inputs.health === null ? this.sorted : this.select(inputs, null);
  }

  // The changes of a table whose first screenful only is in order, as while it loads: that screenful is picked again.
  private takeFirstScreen(changes: readonly RowChange[]): void {
    const { removed, added } = this.take(changes);
    if (removed.length + added.length === 0) return;
    this.tally(removed, added);
    const entries = removed.length === 0 ? this.byName.entries : this.byName.entries.filter((entry) => entry.live);
    for (const entry of added) entries.push(entry);
    this.byName = this.sorted = this.shown = timed('first-screen', () => firstScreenful(entries));
  }

  // The rest of the name order, once the first screenful was shown: the names' keys until `deadline` (a time of
  // performance.now()), then, once every name has one, the sort. Whether work remains for another call.
  orderRest(deadline = Infinity): boolean {
    if (!this.partial) return false;
    const { entries } = this.byName;
    for (let at = 0; at < entries.length; at++) {
      if ((at & 1023) === 0 && performance.now() > deadline) return true;
      nameOf(entries[at]);
    }
    this.finishNameOrder();
    return false;
  }

  private finishNameOrder(): void {
    this.partial = false;
    const [sorted, shown] = [this.sorted === this.byName, this.shown === this.byName];
    this.byName = timed('sort', () => sortedOrder(this.byName.entries, byNameThenPlace));
    if (sorted) this.sorted = this.byName;
    if (shown) this.shown = this.byName;
  }

  // The entries that left the kept orders and came into them with a feed's changes, taken one after the other. A
  // change the kept orders already hold (from a fresh start on rows that held it) is passed over, and a row that
  // came and went again within the changes is neither.
  private take(changes: readonly RowChange[]): { removed: Entry[]; added: Entry[] } {
    const removed: Entry[] = [];
    const added: Entry[] = [];
    const born = new Set<Entry>();
    for (const { before, after } of changes) {
      const old = before === undefined ? undefined : this.entryOf.get(before);
      if (old !== undefined && old.live) {
        old.live = false;
        if (!born.delete(old)) removed.push(old);
      }
      if (after === undefined || this.entryOf.get(after)?.live) continue;
      const name = old?.name && old.row.name === after.name ? old.name : null;
      const entry = this.entry(after, name, old !== undefined && before !== undefined ? old.place : this.nextPlace++);
      entry.live = true;
      born.add(entry);
      added.push(entry);
    }
    return { removed, added: added.length === born.size ? added : added.filter((entry) => entry.live) };
  }

  private entry(row: LiveRow, name: Collated | null, place: number): Entry {
    const entry: Entry = {
      row,
      name,
      place,
      live: false,
      value: 0,
      stamp: -1,
      keys: noKeys,
      keysOf: -1,
      text: undefined,
      letters: -1,
    };
    this.entryOf.set(row, entry);
    return entry;
  }

  private tally(removed: readonly Entry[], added: readonly Entry[]): void {
    const [gone, come] = [removed, added].map((entries) => healthCounts(entries.map((entry) => entry.row)));
    const counts = { ...this.counts };
    for (const health of Object.keys(counts) as Health[]) counts[health] += come[health] - gone[health];
    this.counts = counts;
  }

  // The sort column's values and comparisons. Turning the direction reads no value again.
  private prepareSort({ sort, colIndex, usage }: VisibleInputs, previous: VisibleInputs | null): void {
    const sameValues =
      previous !== null &&
      previous.sort.column === sort.column &&
      previous.colIndex === colIndex &&
      previous.usage === usage;
    if (!sameValues) this.stamp++;
    const { column, direction } = sort;
    const compareNumbers = (a: SortValue, b: SortValue) => ((b as number) - (a as number)) * direction;
    if (column === 'CPU' || column === 'Memory') {
      this.valueOf = (entry) => usageValue(entry.row, column, usage);
      this.compareValues = compareNumbers;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || byNameThenPlace(a, b);
    } else if (column === 'Age') {
      // Direction 1 puts the newest object first; objects created at the same moment keep their order.
      this.valueOf = this.keptValue(column, colIndex);
      this.compareValues = compareNumbers;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || a.place - b.place;
    } else if (column === 'Name') {
      this.valueOf = () => 0;
      this.compare = (a, b) => compareCollated(nameOf(a), nameOf(b)) * direction || a.place - b.place;
    } else {
      this.valueOf = this.keptValue(column, colIndex);
      this.compareValues = (a, b) => compareCollated(a as RankedText, b as RankedText) * direction;
      this.compare = (a, b) => this.compareValues(a.value, b.value) || byNameThenPlace(a, b);
    }
  }

  // A text column's or Age's value of an entry, read once per row object and column: a header click, or a later
  // click on the same column, then ranks values without reading the rows.
  private keptValue(column: string, colIndex: ReadonlyMap<string, number>): (entry: Entry) => SortValue {
    if (colIndex !== this.keysColumns) {
      this.keysColumns = colIndex;
      this.keysOf++;
      this.slots.clear();
      this.texts.clear();
    }
    let slot = this.slots.get(column);
    if (slot === undefined) this.slots.set(column, (slot = this.slots.size));
    const read = this.columnValue(column, colIndex);
    const keysOf = this.keysOf;
    return (entry) => {
      if (entry.keysOf !== keysOf) {
        entry.keys = [];
        entry.keysOf = keysOf;
      }
      let value = entry.keys[slot];
      if (value === undefined) {
        while (entry.keys.length < slot) entry.keys.push(undefined);
        value = entry.keys[slot] = read(entry);
      }
      return value;
    };
  }

  private columnValue(column: string, colIndex: ReadonlyMap<string, number>): (entry: Entry) => SortValue {
    if (column === 'Age') return (entry) => createdMs(entry.row);
    let texts = this.texts.get(column);
    if (texts === undefined) this.texts.set(column, (texts = new Map()));
    const ranked = (text: string) => {
      let value = texts.get(text);
      if (value === undefined) {
        // Unique texts (addresses) would otherwise pile up as rows come and go; the rows keep the values they hold.
        if (texts.size > 2 * this.total + 1024) texts.clear();
        texts.set(text, (value = { text, key: sortKey(text), sort: -1, rank: 0 }));
      }
      return value;
    };
    // A column of the table's cells is read straight from the cells.
    const at = column === 'Cluster' || column === 'Namespace' ? undefined : colIndex.get(column);
    return at === undefined
      ? (entry) => ranked(cellValue(entry.row, column, colIndex))
      : (entry) => ranked(entry.row.cells[at] ?? '');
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
    if (sort.column === 'CPU' || sort.column === 'Memory' || sort.column === 'Age') {
      return placeByRank(source, numberRanks(source, sort.direction));
    }
    return placeByRank(source, this.textRanks(source));
  }

  // Each entry's rank under the sort column's text order: the column's distinct texts are found and sorted once.
  private textRanks(source: readonly Entry[]): Int32Array {
    const sort = ++this.sorts;
    const distinct: RankedText[] = [];
    for (const entry of source) {
      const value = entry.value as RankedText;
      if (value.sort !== sort) {
        value.sort = sort;
        distinct.push(value);
      }
    }
    distinct.sort(this.compareValues);
    // Values that compare equal (texts apart only in case) share a rank.
    distinct.forEach((value, at) => {
      value.rank = at > 0 && this.compareValues(distinct[at - 1], value) === 0 ? distinct[at - 1].rank : at;
    });
    const ranks = new Int32Array(source.length);
    for (let at = 0; at < source.length; at++) ranks[at] = (source[at].value as RankedText).rank;
    return ranks;
  }

  // Reads every row's figure again; the rows whose figure changed are taken out of the sorted and the shown rows, to
  // be merged in again. Null when they are too many for that: all rows are then sorted again.
  private takeMoved(): Entry[] | null {
    // Rows removed in this frame leave too: out of their place, they could not be found to be removed.
    const leaving = new Set<Entry>();
    for (const entry of this.sorted.entries) {
      const value = this.valueOf(entry);
      entry.stamp = this.stamp;
      if (value !== entry.value) leaving.add(entry);
      entry.value = value;
    }
    if (leaving.size > mergeLimit(this.total)) return null;
    const moved = [...leaving].filter((entry) => entry.live);
    drop(this.sorted, leaving);
    if (this.shown !== this.sorted) drop(this.shown, leaving);
    return moved;
  }

  // The entries of the live rows, in the live map's order.
  private liveEntries(): Entry[] {
    return this.byName.entries.slice().sort((a, b) => a.place - b.place);
  }

  // `list` with the changes merged in (the same object), or sorted again when the changes are many.
  private mergeOrSort(list: Ordered, removed: readonly Entry[], added: readonly Entry[], compare: Compare): Ordered {
    if (removed.length + added.length <= mergeLimit(list.entries.length)) {
      return merge(list, removed, added, compare, keepAll);
    }
    if (compare === byNameThenPlace) {
      const entries = list.entries.filter((entry) => entry.live);
      for (const entry of added) entries.push(entry);
      return timed('sort', () => sortedOrder(entries, compare));
    }
    return this.sortAll(this.inputs as VisibleInputs);
  }

  // The sorted rows the filter and the chip let through, from `from` when the filter can only narrow its rows.
  private select({ filter, health }: VisibleInputs, from: Ordered | null): Ordered {
    const { words, fuzzy } = filterMatchers(filter, health, entryReads);
    const kept = pick(from ?? this.sorted, words);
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

// Takes the `leaving` entries out of `list`, in place.
function drop(list: Ordered, leaving: ReadonlySet<Entry>): void {
  const { entries, rows } = list;
  let kept = 0;
  for (let at = 0; at < entries.length; at++) {
    if (leaving.has(entries[at])) continue;
    entries[kept] = entries[at];
    rows[kept++] = rows[at];
  }
  entries.length = rows.length = kept;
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

function sortedOrder(entries: Entry[], compare: Compare): Ordered {
  // Keys made ahead, not inside the comparisons.
  if (compare === byNameThenPlace) for (const entry of entries) nameOf(entry);
  entries.sort(compare);
  return { entries, rows: entries.map((entry) => entry.row) };
}

// The first screenful of rows by name, then the others in the live map's order. The names are compared as texts:
// a key for every name would cost more than the picking.
function firstScreenful(entries: readonly Entry[]): Ordered {
  const keyed = entries.map((entry) => hasSortKey(entry.row.name));
  const compare = (a: number, b: number) => {
    const x = entries[a].row.name;
    const y = entries[b].row.name;
    const byName = keyed[a] && keyed[b] ? compareKeyedTexts(x, y) : collator.compare(x, y);
    return byName || entries[a].place - entries[b].place;
  };
  const best: number[] = [];
  for (let at = 0; at < entries.length; at++) {
    if (best.length === firstScreen && compare(at, best[firstScreen - 1]) >= 0) continue;
    best.splice(insertionPoint(best, at, compare), 0, at);
    if (best.length > firstScreen) best.pop();
  }
  const first = new Set(best);
  const ordered = best.map((at) => entries[at]);
  for (let at = 0; at < entries.length; at++) if (!first.has(at)) ordered.push(entries[at]);
  return { entries: ordered, rows: ordered.map((entry) => entry.row) };
}

// `list` with the removed entries taken out and the added ones put in their places, of those `keep` lets through.
// Done in place: a new list of a hundred thousand rows on every frame costs more (the engine maps and clears fresh
// memory for each) than moving the rows after the first change along.
function merge(
  list: Ordered,
  removed: readonly Entry[],
  added: readonly Entry[],
  compare: Compare,
  keep: Matcher<Entry>,
): Ordered {
  const { entries, rows } = list;
  const gone = removed
    .filter(keep)
    .map((entry) => indexOf(entries, entry, compare))
    .filter((at) => at >= 0)
    .sort((a, b) => a - b);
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
  // The lists keep their storage: under churn their length hardly changes. They grow by pushes, never by a longer
  // length, which may turn a list into a slower kind in the engine.
  const size = kept + coming.length;
  if (size < entries.length) entries.length = rows.length = size;
  while (entries.length < size) {
    entries.push(coming[0]);
    rows.push(coming[0].row);
  }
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

// The index of the first item of `order` that sorts after `item`.
function insertionPoint<T>(order: readonly T[], item: T, compare: (a: T, b: T) => number): number {
  let low = 0;
  let high = order.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compare(order[middle], item) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Each entry's rank among the distinct numbers of the sort column, the largest first for direction 1.
function numberRanks(source: readonly Entry[], direction: 1 | -1): Int32Array {
  const values = new Float64Array(source.length);
  for (let at = 0; at < source.length; at++) values[at] = source[at].value as number;
  const ascending = values.slice().sort();
  const rankOf = new Map<number, number>();
  for (let at = 0; at < ascending.length; at++) if (!rankOf.has(ascending[at])) rankOf.set(ascending[at], rankOf.size);
  const ranks = new Int32Array(source.length);
  const last = rankOf.size - 1;
  for (let at = 0; at < source.length; at++) {
    const rank = rankOf.get(values[at]) as number;
    ranks[at] = direction === 1 ? last - rank : rank;
  }
  return ranks;
}

// The entries of `source` ordered by rank in one pass, keeping the order of `source` among equal ranks. Indexed
// loops throughout: an iterator over a typed list is far slower in some engines.
function placeByRank(source: readonly Entry[], ranks: Int32Array): Ordered {
  let most = 0;
  for (let at = 0; at < ranks.length; at++) if (ranks[at] > most) most = ranks[at];
  const starts = new Int32Array(most + 2);
  for (let at = 0; at < ranks.length; at++) starts[ranks[at] + 1]++;
  for (let at = 1; at < starts.length; at++) starts[at] += starts[at - 1];
  const order = new Int32Array(source.length);
  for (let from = 0; from < source.length; from++) order[starts[ranks[from]]++] = from;
  // Filled by pushes: a list made at its full length may become a slower kind of list in the engine.
  const entries: Entry[] = [];
  const rows: LiveRow[] = [];
  for (let at = 0; at < order.length; at++) {
    const entry = source[order[at]];
    entries.push(entry);
    rows.push(entry.row);
  }
  return { entries, rows };
}

// The name order turned round, rows of equal names still in the live map's order.
function reverseKeepingTies({ entries }: Ordered): Ordered {
  const reversed = entries.slice().reverse();
  for (let start = 0; start < reversed.length;) {
    let end = start + 1;
    while (end < reversed.length && compareCollated(nameOf(reversed[end - 1]), nameOf(reversed[end])) === 0) end++;
    for (let low = start, high = end - 1; low < high; low++, high--) {
      [reversed[low], reversed[high]] = [reversed[high], reversed[low]];
    }
    start = end;
  }
  return { entries: reversed, rows: reversed.map((entry) => entry.row) };
}
