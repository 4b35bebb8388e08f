import { describe, expect, it } from 'vitest';
import { ansi256Color, ansiSegments, applySgr, plainStyle, segmentStyle, stripAnsi, type SegmentStyle } from './ansi';

const E = '\u001b';
const style = (over: Partial<SegmentStyle>): SegmentStyle => ({ ...plainStyle(), ...over });

describe('stripAnsi', () => {
  it.each([
    ['no escape at all', 'plain line', 'plain line'],
    ['SGR around a word', `${E}[1;31mfail${E}[0m ok`, 'fail ok'],
    ['cursor move and erase', `a${E}[2Kb${E}[10;20Hc`, 'abc'],
    ['private mode sequence', `${E}[?25lhidden cursor${E}[?25h`, 'hidden cursor'],
    ['colon-separated parameters', `${E}[38:2:1:2:3mx`, 'x'],
    ['OSC title ended by BEL', `${E}]0;title\u0007after`, 'after'],
    ['OSC hyperlink ended by ESC \\', `${E}]8;;http://x${E}\\link${E}]8;;${E}\\ end`, 'link end'],
    ['OSC without terminator runs to the end', `before${E}]0;never ended`, 'before'],
    ['two-character escapes', `a${E}Mb${E}Dc${E}\\d${E}_e`, 'abcde'],
  ])('%s', (_name, line, plain) => expect(stripAnsi(line)).toBe(plain));

  it('keeps an escape character it does not recognise, as text', () => {
    expect(stripAnsi(`a${E}[1 qb${E}7`)).toBe(`a${E}[1 qb${E}7`);
  });
});

describe('ansiSegments', () => {
  it('splits a coloured word from the plain rest', () => {
    expect(ansiSegments(`${E}[1;31mfail${E}[0m ok`)).toEqual([
      { text: 'fail', style: style({ bold: true, fg: 'var(--ansi-1)' }) },
      { text: ' ok', style: plainStyle() },
    ]);
  });
  it('drops every sequence that is not SGR without changing the style', () => {
    expect(ansiSegments(`${E}[32mA${E}[2KB${E}]0;t\u0007C`)).toEqual([
      { text: 'A', style: style({ fg: 'var(--ansi-2)' }) },
      { text: 'B', style: style({ fg: 'var(--ansi-2)' }) },
      { text: 'C', style: style({ fg: 'var(--ansi-2)' }) },
    ]);
  });
  it('resets on an SGR without parameters and reads empty parameters as 0', () => {
    expect(ansiSegments(`${E}[31mred${E}[mplain${E}[1;;32mgreen`)).toEqual([
      { text: 'red', style: style({ fg: 'var(--ansi-1)' }) },
      { text: 'plain', style: plainStyle() },
      { text: 'green', style: style({ fg: 'var(--ansi-2)' }) },
    ]);
  });
  it('gives one unstyled segment for a line without escapes', () => {
    expect(ansiSegments('just text')).toEqual([{ text: 'just text', style: plainStyle() }]);
  });
});

describe('applySgr', () => {
  it.each<[string, number[], Partial<SegmentStyle>]>([
    ['256-colour red', [38, 5, 196], { fg: 'rgb(255,0,0)' }],
    ['256-colour grey', [38, 5, 244], { fg: 'rgb(128,128,128)' }],
    ['256-colour palette entry', [48, 5, 9], { bg: 'var(--ansi-9)' }],
    ['24-bit foreground', [38, 2, 1, 2, 3], { fg: 'rgb(1,2,3)' }],
    ['24-bit background then bold', [48, 2, 10, 20, 30, 1], { bg: 'rgb(10,20,30)', bold: true }],
    ['bright foreground and background', [91, 104], { fg: 'var(--ansi-9)', bg: 'var(--ansi-12)' }],
    ['flags', [1, 2, 3, 4, 7], { bold: true, dim: true, italic: true, underline: true, inverse: true }],
    // An incomplete 38 is skipped and what follows it read normally: 2 here is dim, 1 bold.
    ['incomplete extended colour', [38, 2, 1], { dim: true, bold: true }],
    ['38 alone', [38], {}],
    ['unknown parameters', [5, 6, 8, 53, 999], {}],
    ['palette index past 255 sets nothing', [38, 5, 300, 1], { bold: true }],
  ])('%s', (_name, params, expected) => expect(applySgr(params, plainStyle())).toEqual(style(expected)));

  it.each<[string, number[], Partial<SegmentStyle>]>([
    ['0 resets everything', [0], {}],
    [
      '22 ends bold and dim',
      [22],
      { fg: 'var(--ansi-1)', bg: 'var(--ansi-4)', italic: true, underline: true, inverse: true },
    ],
    [
      '23, 24, 27 end italic, underline, inverse',
      [23, 24, 27],
      { fg: 'var(--ansi-1)', bg: 'var(--ansi-4)', bold: true, dim: true },
    ],
    [
      '39 and 49 give the default colours',
      [39, 49],
      { bold: true, dim: true, italic: true, underline: true, inverse: true },
    ],
  ])('on a full style: %s', (_name, params, expected) => {
    const full = style({
      fg: 'var(--ansi-1)',
      bg: 'var(--ansi-4)',
      bold: true,
      dim: true,
      italic: true,
      underline: true,
      inverse: true,
    });
    expect(applySgr(params, full)).toEqual(style(expected));
    expect(full.bold).toBe(true);
  });
});

describe('ansi256Color', () => {
  it.each<[number, string | undefined]>([
    [0, 'var(--ansi-0)'],
    [15, 'var(--ansi-15)'],
    [16, 'rgb(0,0,0)'],
    [17, 'rgb(0,0,95)'],
    [196, 'rgb(255,0,0)'],
    [231, 'rgb(255,255,255)'],
    [232, 'rgb(8,8,8)'],
    [255, 'rgb(238,238,238)'],
    [256, undefined],
    [-1, undefined],
  ])('%i', (index, color) => expect(ansi256Color(index)).toBe(color));
});

describe('segmentStyle', () => {
  it.each<[string, Partial<SegmentStyle>, object | undefined]>([
    ['unstyled', {}, undefined],
    ['colours', { fg: 'red', bg: 'blue' }, { color: 'red', background: 'blue' }],
    ['inverse swaps the colours', { fg: 'red', bg: 'blue', inverse: true }, { color: 'blue', background: 'red' }],
    ['inverse without colours uses the theme', { inverse: true }, { color: 'var(--bg-2)', background: 'var(--text)' }],
    [
      'flags',
      { bold: true, dim: true, italic: true, underline: true },
      { fontWeight: 650, opacity: 0.65, fontStyle: 'italic', textDecoration: 'underline' },
    ],
  ])('%s', (_name, over, css) => expect(segmentStyle({ text: 'x', style: style(over) })).toEqual(css));
});
