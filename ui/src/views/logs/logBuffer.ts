// The lines a Logs tab holds and the incremental search over them. The buffer is bounded: past 50,000 lines the
// oldest are dropped down to 45,000, so a trim (which makes the search start over) happens once per 5,000 new lines
// and not on every batch.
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

// The lines one render draws. The arrays behind views only ever grow at their end (a trim, a clear and a new search
// start new arrays), so a view keeps showing what it held when taken, without a copy of the buffer on every frame.
export class LineView implements Iterable<LogLine> {
  constructor(
    private readonly lines: readonly LogLine[],
    readonly length: number,
  ) {}
  at(index: number): LogLine {
    return this.lines[index < 0 ? this.length + index : index];
  }
  *[Symbol.iterator](): Iterator<LogLine> {
    for (let i = 0; i < this.length; i++) yield this.lines[i];
  }
}

export interface LogBuffer {
  lines: LogLine[];
  // Raised whenever the buffer is cleared or trimmed: positions in it are no longer what they were.
  trimGeneration: number;
}

export const emptyLogBuffer = (): LogBuffer => ({ lines: [], trimGeneration: 0 });

export function clearLogBuffer(buffer: LogBuffer): void {
  buffer.lines = [];
  buffer.trimGeneration++;
}

// Appends a batch; answers whether the buffer was trimmed.
export function appendLines(buffer: LogBuffer, raws: readonly string[]): boolean {
  for (const raw of raws) buffer.lines.push(logLine(raw));
  if (buffer.lines.length <= maxLines) return false;
  buffer.lines = buffer.lines.slice(buffer.lines.length - linesAfterTrim);
  buffer.trimGeneration++;
  return true;
}

export interface LogSearchCache {
  q: string;
  trimmed: number;
  scanned: number;
  matches: LogLine[];
}

export const emptySearchCache = (): LogSearchCache => ({ q: '', trimmed: -1, scanned: 0, matches: [] });

const lowerOf = (line: LogLine) => (line.lower ??= line.plain.toLowerCase());

// The lines to show for the lower-cased query: the whole buffer without one, else the matches, scanning only the
// lines that arrived since the last call (the cache starts over when the query changed or the buffer was trimmed).
export function visibleLines(buffer: LogBuffer, query: string, cache: LogSearchCache): LineView {
  if (!query) return new LineView(buffer.lines, buffer.lines.length);
  const { lines, trimGeneration } = buffer;
  if (cache.q !== query || cache.trimmed !== trimGeneration || cache.scanned > lines.length) {
    Object.assign(cache, { q: query, trimmed: trimGeneration, scanned: 0, matches: [] });
  }
  for (let i = cache.scanned; i < lines.length; i++) {
    if (lowerOf(lines[i]).includes(query)) cache.matches.push(lines[i]);
  }
  cache.scanned = lines.length;
  return new LineView(cache.matches, cache.matches.length);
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
