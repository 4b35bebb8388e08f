// One log row as React elements: coloured segments, with the search's matches marked across segment boundaries. The
// line is only ever text content.
import type { ReactNode } from 'react';
import { ansiSegments, segmentStyle, type Segment } from './ansi';
import { matchRanges, type LogLine } from './logBuffer';

function piece(text: string, segment: Segment, key: number, marked: boolean): ReactNode {
  const style = segmentStyle(segment);
  if (marked) {
    return (
      <mark key={key} style={style}>
        {text}
      </mark>
    );
  }
  return style ? (
    <span key={key} style={style}>
      {text}
    </span>
  ) : (
    text
  );
}

export function renderLogLine(line: LogLine, query: string): ReactNode {
  if (!query && !line.raw.includes('\u001b')) return line.raw;
  const ranges = matchRanges(line, query);
  const out: ReactNode[] = [];
  let offset = 0;
  let next = 0;
  for (const segment of ansiSegments(line.raw)) {
    const end = offset + segment.text.length;
    let at = offset;
    while (next < ranges.length && ranges[next][0] < end) {
      const [from, to] = ranges[next];
      if (from > at) out.push(piece(segment.text.slice(at - offset, from - offset), segment, out.length, false));
      const markEnd = Math.min(to, end);
      out.push(piece(segment.text.slice(Math.max(from, at) - offset, markEnd - offset), segment, out.length, true));
      at = markEnd;
      // A match that runs past this segment goes on in the next one.
      if (to > end) break;
      next++;
    }
    if (at < end) out.push(piece(segment.text.slice(at - offset), segment, out.length, false));
    offset = end;
  }
  return out;
}
