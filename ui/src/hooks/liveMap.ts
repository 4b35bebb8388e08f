// The live map of one run: the rows in insertion order (replacing a row keeps its place, a key removed and added
// again goes to the end), and what changed between two publishes. A reader that follows every publish takes the
// changes and never the whole list: a frame of churn changes a few rows of a hundred thousand, and a new list of
// all of them on every frame is garbage the engine collects in the frames that then run long.
import type { TableRow } from '../bridge/types';

export interface LiveRow extends TableRow {
  // context + "|" + uid: rows of different clusters never collide, even with equal uids.
  key: string;
  context: string;
}

// One key's change over a publish: the row object it held at the publish before (none: the key is new, or it was
// removed and added again, which puts it at the end) and the one it holds now (none: removed).
export interface RowChange {
  readonly before: LiveRow | undefined;
  readonly after: LiveRow | undefined;
}

// What a reader of the live map sees between publishes.
export interface RowFeed {
  // Counts the publishes.
  readonly version: number;
  readonly size: number;
  get(key: string): LiveRow | undefined;
  // The rows in the live map's order, the changes of a coming publish included: a reader that starts from here and
  // then takes those changes again finds them all in place already.
  rows(): LiveRow[];
  // The changes of the publishes after `version`, each publish's in the order its keys last came into the map, to be
  // taken one after the other; null when they were too many to keep (read `rows` instead).
  changesSince(version: number): readonly RowChange[] | null;
}

// Above this many changes a reader starts again from the rows anyway. A reader that renders less often than the rows
// are published (on a busy machine) takes the changes of several publishes at once.
const keptChanges = (size: number) => Math.max(4096, size >> 2);
const keptPublishes = 64;

export class LiveMap implements RowFeed {
  // The rows with a hole where a row was deleted, and each key's slot in that list. The holes are squeezed out once
  // they are a quarter of the list.
  private readonly slots = new Map<string, number>();
  private order: (LiveRow | undefined)[] = [];
  private holes = 0;
  private listed: LiveRow[] | null = null;
  // The changes since the last publish per key, and the rows replaced before their key was removed and added again.
  private pending = new Map<string, { before: LiveRow | undefined; after: LiveRow | undefined }>();
  private readded: LiveRow[] = [];
  private overflowed = false;
  // The changes of the last publishes, the newest last, and how many changes they hold.
  private published: { version: number; changes: RowChange[] }[] = [];
  private publishedChanges = 0;
  // The oldest version whose later changes are all kept.
  private keptFrom = 0;
  version = 0;

  get size(): number {
    return this.slots.size;
  }

  get(key: string): LiveRow | undefined {
    const at = this.slots.get(key);
    return at === undefined ? undefined : this.order[at];
  }

  // A replaced row keeps its place; a new one (or one deleted before) goes to the end.
  put(row: LiveRow): void {
    this.listed = null;
    const at = this.slots.get(row.key);
    if (at !== undefined) {
      this.note(row.key, this.order[at], row);
      this.order[at] = row;
      return;
    }
    this.note(row.key, undefined, row);
    this.slots.set(row.key, this.order.length);
    this.order.push(row);
  }

  remove(key: string): void {
    const at = this.slots.get(key);
    if (at === undefined) return;
    this.listed = null;
    this.note(key, this.order[at], undefined);
    this.slots.delete(key);
    this.order[at] = undefined;
    this.holes++;
    if (this.holes > 1024 && this.holes > this.order.length >> 2) this.squeeze();
  }

  // Removes every row that `gone` picks.
  removeWhere(gone: (row: LiveRow) => boolean): void {
    for (const row of this.order) if (row !== undefined && gone(row)) this.remove(row.key);
  }

  rows(): LiveRow[] {
    if (this.listed === null) {
      const rows: LiveRow[] = [];
      for (const row of this.order) if (row !== undefined) rows.push(row);
      this.listed = rows;
    }
    return this.listed;
  }

  changesSince(version: number): readonly RowChange[] | null {
    if (version === this.version) return [];
    if (version < this.keptFrom || version > this.version) return null;
    const changes: RowChange[] = [];
    for (const publish of this.published) if (publish.version > version) changes.push(...publish.changes);
    return changes;
  }

  // Closes the changes since the last publish into the next version.
  publish(): void {
    this.version++;
    if (this.overflowed) {
      this.published = [];
      this.publishedChanges = 0;
      this.keptFrom = this.version;
    } else {
      const changes: RowChange[] = [];
      for (const before of this.readded) changes.push({ before, after: undefined });
      for (const change of this.pending.values()) if (change.before !== change.after) changes.push(change);
      this.published.push({ version: this.version, changes });
      this.publishedChanges += changes.length;
      while (this.published.length > keptPublishes || this.publishedChanges > keptChanges(this.size)) {
        const oldest = this.published.shift()!;
        this.publishedChanges -= oldest.changes.length;
        this.keptFrom = oldest.version;
      }
    }
    this.pending = new Map();
    this.readded = [];
    this.overflowed = false;
  }

  // Folds one change of a key into the changes since the last publish: the first row before, the last row after.
  private note(key: string, before: LiveRow | undefined, after: LiveRow | undefined): void {
    if (this.overflowed) return;
    if (this.pending.size + this.readded.length >= keptChanges(this.slots.size)) {
      this.overflowed = true;
      this.pending.clear();
      this.readded = [];
      return;
    }
    const change = this.pending.get(key);
    if (change === undefined) {
      this.pending.set(key, { before, after });
    } else if (before === undefined) {
      // Removed and added again: the key now comes last, as in the map.
      if (change.before !== undefined) this.readded.push(change.before);
      this.pending.delete(key);
      this.pending.set(key, { before: undefined, after });
    } else if (after === undefined && change.before === undefined) {
      this.pending.delete(key);
    } else {
      change.after = after;
    }
  }

  private squeeze(): void {
    const rows = this.rows();
    this.order = rows.slice();
    this.holes = 0;
    rows.forEach((row, at) => this.slots.set(row.key, at));
  }
}

// The feed of a run that has no rows.
export const emptyFeed: RowFeed = {
  version: 0,
  size: 0,
  get: () => undefined,
  rows: () => [],
  changesSince: () => null,
};
