// The lines a Logs tab holds and the incremental search over them. The buffer is bounded: past 50,000 lines the
// oldest are dropped down to 45,000, so a trim happens once per 5,000 new lines and not on every batch.
import { stripAnsi } from './ansi';

export interface LogLine {
  readonly raw: string;
  readonly plain: string;
  // Computed the first time a search looks at the line, then kept.
  lower?: string;
}

export const maxLines = 50_000;
export const linesAfterTrim = 45_000;

// Most lines of a fast log are never searched nor copied: their text without escapes is made when first read.
class BufferedLine implements LogLine {
  lower?: string;
  #plain?: string;
  constructor(readonly raw: string) {}
  get plain(): string {
    return (this.#plain ??= stripAnsi(this.raw));
  }
}

export const logLine = (raw: string): LogLine => new BufferedLine(raw);

// The lines one render draws. What is behind a view only ever grows at its end (a trim, a clear and a new search
// start anew), so a view keeps showing what it held when taken, without a copy of the buffer on every frame.
export class LineView implements Iterable<LogLine> {
  constructor(
    private readonly read: (index: number) => LogLine,
    readonly length: number,
  ) {}
  at(index: number): LogLine {
    return this.read(index < 0 ? this.length + index : index);
  }
  *[Symbol.iterator](): Iterator<LogLine> {
    for (let i = 0; i < this.length; i++) yield this.read(i);
  }
}

const blockBits = 12;
const blockSize = 1 << blockBits;

// The line `index` of blocks whose first line is at `head` in the first block.
const lineAt = (blocks: readonly LogLine[][], head: number, index: number) => {
  const at = head + index;
  return blocks[at >> blockBits][at & (blockSize - 1)];
};

// The buffer's lines in blocks of 4,096, the first one possibly begun part way. Dropping the oldest lines drops whole
// blocks and moves the start within the first: the lines that stay are never copied, so a trim costs the same
// whatever the buffer holds. Blocks are only ever filled at their end, and a drop makes a new list of blocks, so a
// view taken earlier keeps its lines.
export class LineStore implements Iterable<LogLine> {
  #blocks: LogLine[][] = [];
  // Where the first line is in the first block.
  #head = 0;
  #length = 0;

  get length(): number {
    return this.#length;
  }

  at(index: number): LogLine | undefined {
    const i = index < 0 ? this.#length + index : index;
    return i < 0 || i >= this.#length ? undefined : lineAt(this.#blocks, this.#head, i);
  }

  push(line: LogLine): void {
    const last = this.#blocks.at(-1);
    if (last && (this.#head + this.#length) % blockSize !== 0) last.push(line);
    else this.#blocks.push([line]);
    this.#length++;
  }

  // Drops the `count` oldest lines.
  dropFirst(count: number): void {
    const drop = Math.min(count, this.#length);
    const at = this.#head + drop;
    this.#blocks = this.#blocks.slice(at >> blockBits);
    this.#head = at & (blockSize - 1);
    this.#length -= drop;
    if (this.#length === 0) {
      this.#blocks = [];
      this.#head = 0;
    }
  }

  view(): LineView {
    const blocks = this.#blocks;
    const head = this.#head;
    return new LineView((index) => lineAt(blocks, head, index), this.#length);
  }

  *[Symbol.iterator](): Iterator<LogLine> {
    for (let i = 0; i < this.#length; i++) yield this.at(i)!;
  }
}

export interface LogBuffer {
  lines: LineStore;
  // Raised whenever the buffer is cleared or trimmed: positions in it are no longer what they were.
  trimGeneration: number;
  // Raised when the buffer is cleared for another stream.
  clears: number;
  // How many lines of this stream were trimmed off the front: `lines[i]` is its line number `dropped + i`.
  dropped: number;
}

export const emptyLogBuffer = (): LogBuffer => ({ lines: new LineStore(), trimGeneration: 0, clears: 0, dropped: 0 });

export function clearLogBuffer(buffer: LogBuffer): void {
  buffer.lines = new LineStore();
  buffer.trimGeneration++;
  buffer.clears++;
  buffer.dropped = 0;
}

// Appends a batch; answers whether the buffer was trimmed.
export function appendLines(buffer: LogBuffer, raws: readonly string[]): boolean {
  for (const raw of raws) buffer.lines.push(logLine(raw));
  if (buffer.lines.length <= maxLines) return false;
  const drop = buffer.lines.length - linesAfterTrim;
  buffer.lines.dropFirst(drop);
  buffer.dropped += drop;
  buffer.trimGeneration++;
  return true;
}

// Positions are line numbers of the stream (see `LogBuffer.dropped`), so that a trim does not move them.
export interface LogSearchCache {
  q: string;
  clears: number;
  trimmed: number;
  scanned: number;
  matches: LogLine[];
  // The line number of each match.
  at: number[];
}

export const emptySearchCache = (): LogSearchCache => ({
  q: '',
  clears: -1,
  trimmed: -1,
  scanned: 0,
  matches: [],
  at: [],
});

const lowerOf = (line: LogLine) => (line.lower ??= line.plain.toLowerCase());

// Keeps the matches that pass `keep`, in new arrays: a view of the old ones keeps what it showed.
function keepMatches(cache: LogSearchCache, keep: (line: LogLine, at: number) => boolean): void {
  const matches: LogLine[] = [];
  const at: number[] = [];
  cache.matches.forEach((line, i) => {
    if (!keep(line, cache.at[i])) return;
    matches.push(line);
    at.push(cache.at[i]);
  });
  Object.assign(cache, { matches, at });
}

// Brings the cache to the query and the buffer with as little reading as it can: a trim drops the matches that went
// with the trimmed lines, and a query that holds the previous one (a key typed at its end) can only match lines that
// matched before, so only those are read again. Anything else starts over.
function updateCache(buffer: LogBuffer, query: string, cache: LogSearchCache): void {
  const end = buffer.dropped + buffer.lines.length;
  if (cache.clears !== buffer.clears || cache.scanned > end || !cache.q || !query.includes(cache.q)) {
    Object.assign(cache, { clears: buffer.clears, scanned: buffer.dropped, matches: [], at: [] });
  } else if (cache.q !== query) {
    keepMatches(cache, (line) => lowerOf(line).includes(query));
  }
  if (cache.trimmed !== buffer.trimGeneration && cache.at.length > 0 && cache.at[0] < buffer.dropped) {
    keepMatches(cache, (_line, at) => at >= buffer.dropped);
  }
  cache.q = query;
  cache.trimmed = buffer.trimGeneration;
  cache.scanned = Math.max(cache.scanned, buffer.dropped);
}

// The lines to show for the lower-cased query: the whole buffer without one, else the matches, scanning only the
// lines that arrived since the last call.
export function visibleLines(buffer: LogBuffer, query: string, cache: LogSearchCache): LineView {
  if (!query) return buffer.lines.view();
  updateCache(buffer, query, cache);
  const { lines, dropped } = buffer;
  for (let i = cache.scanned - dropped; i < lines.length; i++) {
    const line = lines.at(i)!;
    if (!lowerOf(line).includes(query)) continue;
    cache.matches.push(line);
    cache.at.push(dropped + i);
  }
  cache.scanned = dropped + lines.length;
  const { matches } = cache;
  return new LineView((index) => matches[index], matches.length);
}

// The [start, end) ranges of the query in the line's lower-cased plain text; a match starts after the previous one.
export function matchRanges(line: LogLine, query: string): [number, number][] {
  const ranges: [number, number][] = [];
  if (!query) return ranges;
  const lower = lowerOf(line);
  for (let at = lower.indexOf(query); at !== -1; at = lower.indexOf(query, at + query.length)) {
    ranges.push([at, at + query.length]);
  }
  return ranges;
}
