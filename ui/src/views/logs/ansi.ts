// Terminal colour codes in log lines. A log is outside text: colours are built only from the numbers parsed out of
// SGR sequences, every other escape sequence (cursor moves, titles, hyperlinks) is dropped, and nothing of the line
// ever becomes markup.
import type { CSSProperties } from 'react';

export interface SegmentStyle {
  fg?: string;
  bg?: string;
  bold: boolean;
  dim: boolean;
  italic: boolean;
  underline: boolean;
  inverse: boolean;
}

export interface Segment {
  text: string;
  style: SegmentStyle;
}

export const plainStyle = (): SegmentStyle => ({
  bold: false,
  dim: false,
  italic: false,
  underline: false,
  inverse: false,
});

const ESC = '\u001b';

// A control sequence (group 1: parameters, group 2: final character), an operating-system command ended by BEL or
// ESC \ or by the end of the line, or a two-character escape.
const escapePattern = () => /\u001b(?:\[([0-9;:?]*)([@-~])|\][^\u0007\u001b]*(?:\u0007|\u001b\\|$)|[@-Z\\-_])/g;

export function stripAnsi(line: string): string {
  if (!line.includes(ESC)) return line;
  return line.replace(escapePattern(), '');
}

// Empty and non-numeric parameters count as 0, and so does a sequence without parameters.
function sgrParameters(text: string): number[] {
  return text.split(/[;:]/).map((part) => {
    const value = /^\d+$/.test(part) ? Number(part) : 0;
    return Number.isSafeInteger(value) ? value : 0;
  });
}

export function ansiSegments(line: string): Segment[] {
  if (!line.includes(ESC)) return [{ text: line, style: plainStyle() }];
  const segments: Segment[] = [];
  let style = plainStyle();
  let from = 0;
  const push = (to: number) => {
    if (to > from) segments.push({ text: line.slice(from, to), style });
  };
  for (const match of line.matchAll(escapePattern())) {
    push(match.index);
    if (match[2] === 'm') style = applySgr(sgrParameters(match[1] ?? ''), style);
    from = match.index + match[0].length;
  }
  push(line.length);
  return segments;
}

const paletteColor = (index: number) => `var(--ansi-${index})`;

// Reads an extended colour (38/48 followed by 5;n or 2;r;g;b) at `at`, the position after 38 or 48. Answers the
// colour (none for a palette index past 255) and how many parameters it used, or nothing when the form is incomplete.
function extendedColor(params: readonly number[], at: number): { color?: string; used: number } | null {
  const form = params[at];
  if (form === 5 && at + 1 < params.length) return { color: ansi256Color(params[at + 1]), used: 2 };
  if (form === 2 && at + 3 < params.length) {
    const [r, g, b] = params.slice(at + 1, at + 4).map((channel) => Math.min(channel, 255));
    return { color: `rgb(${r},${g},${b})`, used: 4 };
  }
  return null;
}

export function applySgr(params: readonly number[], style: SegmentStyle): SegmentStyle {
  let next: SegmentStyle = { ...style };
  for (let i = 0; i < params.length; i++) {
    const p = params[i];
    if (p === 0) next = plainStyle();
    else if (p === 1) next.bold = true;
    else if (p === 2) next.dim = true;
    else if (p === 3) next.italic = true;
    else if (p === 4) next.underline = true;
    else if (p === 7) next.inverse = true;
    else if (p === 22) next.bold = next.dim = false;
    else if (p === 23) next.italic = false;
    else if (p === 24) next.underline = false;
    else if (p === 27) next.inverse = false;
    else if (p >= 30 && p <= 37) next.fg = paletteColor(p - 30);
    else if (p >= 90 && p <= 97) next.fg = paletteColor(p - 90 + 8);
    else if (p === 39) delete next.fg;
    else if (p >= 40 && p <= 47) next.bg = paletteColor(p - 40);
    else if (p >= 100 && p <= 107) next.bg = paletteColor(p - 100 + 8);
    else if (p === 49) delete next.bg;
    else if (p === 38 || p === 48) {
      const extended = extendedColor(params, i + 1);
      if (extended) {
        if (extended.color && p === 38) next.fg = extended.color;
        else if (extended.color) next.bg = extended.color;
        i += extended.used;
      }
    }
  }
  return next;
}

const cubeLevels = [0, 95, 135, 175, 215, 255];

// The colour of a 256-colour palette index; nothing for an index outside 0-255.
export function ansi256Color(index: number): string | undefined {
  if (!Number.isInteger(index) || index < 0 || index > 255) return undefined;
  if (index < 16) return paletteColor(index);
  if (index < 232) {
    const n = index - 16;
    return `rgb(${cubeLevels[Math.floor(n / 36)]},${cubeLevels[Math.floor(n / 6) % 6]},${cubeLevels[n % 6]})`;
  }
  const grey = 8 + 10 * (index - 232);
  return `rgb(${grey},${grey},${grey})`;
}

export function segmentStyle(segment: Segment): CSSProperties | undefined {
  const { fg, bg, bold, dim, italic, underline, inverse } = segment.style;
  if (!fg && !bg && !bold && !dim && !italic && !underline && !inverse) return undefined;
  const css: CSSProperties = {};
  const color = inverse ? (bg ?? 'var(--bg-2)') : fg;
  const background = inverse ? (fg ?? 'var(--text)') : bg;
  if (color) css.color = color;
  if (background) css.background = background;
  if (bold) css.fontWeight = 650;
  if (dim) css.opacity = 0.65;
  if (italic) css.fontStyle = 'italic';
  if (underline) css.textDecoration = 'underline';
  return css;
}
