import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { logLine } from './logBuffer';
import { renderLogLine } from './renderLogLine';

const E = '\u001b';
// The row as markup, so that the split into spans and marks is what is compared.
const html = (raw: string, query = '') =>
  render(<div>{renderLogLine(logLine(raw), query)}</div>).container.firstElementChild!.innerHTML;

describe('renderLogLine', () => {
  it.each([
    ['a plain line without a search is its text', 'GET /health 200', '', 'GET /health 200'],
    ['markup in a line stays text', '<b onclick="x()">&amp;</b>', '', '&lt;b onclick="x()"&gt;&amp;amp;&lt;/b&gt;'],
    [
      'a coloured word and the plain rest',
      `${E}[1;31mfail${E}[0m ok`,
      '',
      '<span style="color: var(--ansi-1); font-weight: 650;">fail</span> ok',
    ],
    [
      'a match across a coloured and a plain segment is two marks',
      `${E}[1;31mfail${E}[0m ok`,
      'l o',
      '<span style="color: var(--ansi-1); font-weight: 650;">fai</span>' +
        '<mark style="color: var(--ansi-1); font-weight: 650;">l</mark><mark> o</mark>k',
    ],
    ['every match in a plain line, any case', 'Error: error', 'error', '<mark>Error</mark>: <mark>error</mark>'],
    [
      'a match over three segments',
      `a${E}[32mb${E}[0mc${E}[4md`,
      'abcd',
      '<mark>a</mark><mark style="color: var(--ansi-2);">b</mark><mark>c</mark>' +
        '<mark style="text-decoration: underline;">d</mark>',
    ],
    ['a title sequence is dropped and never matched', `${E}]0;secret\u0007visible`, 'secret', 'visible'],
    [
      '24-bit colours come from the parsed numbers only',
      `${E}[38;2;1;2;3mx`,
      '',
      '<span style="color: rgb(1, 2, 3);">x</span>',
    ],
    // The sequence ends at its first letter, which is not "m": no colour, and the rest is text.
    ['a colour with words in it is no colour', `${E}[38;2;1;2;javascript:3mx`, '', 'avascript:3mx'],
    [
      'an out-of-range channel is clamped, never passed on',
      `${E}[38;2;999;0;0mx`,
      '',
      '<span style="color: rgb(255, 0, 0);">x</span>',
    ],
  ])('%s', (_name, raw, query, expected) => expect(html(raw, query)).toBe(expected));
});
