// The lines a Logs tab holds and the incremental search over them. The buffer is bounded: past 50,000 lines the
// oldest are dropped down to 45,000, so a trim (which makes the search start over) happens once per 5,000 new lines
// and not on every batch.
import { stripAnsi } from './ansi';

export interface LogLine {
  raw: string;
  plain: string;
  // Computed the first time a search looks at the line, then kept.
  lower?: string;
}

export const maxLines = 50_000;
export const linesAfterTrim = 45_000;

export function logLine(raw: string): LogLine {
  return { raw, plain: raw.includes('\u001b') ? stripAnsi(raw) : raw };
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
  buffer.lines.splice(0, buffer.lines.length - linesAfterTrim);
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
export function visibleLines(buffer: LogBuffer, query: string, cache: LogSearchCache): LogLine[] {
  if (!query) return buffer.lines.slice();
  const { lines, trimGeneration } = buffer;
  if (cache.q !== query || cache.trimmed !== trimGeneration || cache.scanned > lines.length) {
    Object.assign(cache, { q: query, trimmed: trimGeneration, scanned: 0, matches: [] });
  }
  for (let i = cache.scanned; i < lines.length; i++) {
    if (lowerOf(lines[i]).includes(query)) cache.matches.push(lines[i]);
  }
  cache.scanned = lines.length;
  return cache.matches.slice();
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
