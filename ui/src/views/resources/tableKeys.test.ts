import { describe, expect, it } from 'vitest';
import {
  bodyRows,
  gridLeastWidth,
  gridTemplate,
  healthCounts,
  menuPosition,
  moveTarget,
  readyFraction,
  slotMargin,
  virtualSlots,
} from './tableLayout';
import { tableKeyDecision, type TableKeyContext, type TableKeyEvent } from './tableKeys';
import type { LiveRow } from '../../hooks/useWatch';

const input = document.createElement('input');
const textarea = document.createElement('textarea');
const button = document.createElement('button');
const terminal = document.createElement('div');
terminal.className = 'xterm';
const terminalInput = terminal.appendChild(document.createElement('textarea'));

const event = (key: string, extra: Partial<TableKeyEvent> = {}): TableKeyEvent => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  target: button,
  ...extra,
});
const base: TableKeyContext = { dialogOpen: false, inFilter: false, filter: '', hasSelection: true, detailOpen: false };

describe('the table key table', () => {
  it.each<[string, TableKeyEvent, Partial<TableKeyContext>, object | null, boolean]>([
    // the filter is reached from anywhere but a dialog
    ['Ctrl+F', event('f', { ctrlKey: true }), {}, { type: 'focusFilter' }, true],
    ['Meta+F in a text field', event('f', { metaKey: true, target: textarea }), {}, { type: 'focusFilter' }, true],
    ['/', event('/'), {}, { type: 'focusFilter' }, true],
    ['/ typed in another field', event('/', { target: textarea }), {}, null, false],
    ['Ctrl+F under a dialog', event('f', { ctrlKey: true }), { dialogOpen: true }, null, false],
    ['Ctrl+F in the terminal', event('f', { ctrlKey: true, target: terminalInput }), {}, null, false],
    ['Meta+F in the terminal', event('f', { metaKey: true, target: terminalInput }), {}, null, false],
    ['ArrowDown under a dialog', event('ArrowDown'), { dialogOpen: true }, null, false],
    // keys in the filter input
    [
      'ArrowDown in the filter',
      event('ArrowDown', { target: input }),
      { inFilter: true, hasSelection: false },
      { type: 'leaveFilter', selectFirst: true },
      true,
    ],
    [
      'Enter in the filter with a selection',
      event('Enter', { target: input }),
      { inFilter: true },
      { type: 'leaveFilter', selectFirst: false },
      true,
    ],
    [
      'Escape in a filled filter',
      event('Escape', { target: input }),
      { inFilter: true, filter: 'web' },
      { type: 'clearFilter' },
      false,
    ],
    [
      'Escape in an empty filter',
      event('Escape', { target: input }),
      { inFilter: true },
      { type: 'leaveFilter', selectFirst: false },
      false,
    ],
    ['j typed in the filter', event('j', { target: input }), { inFilter: true }, null, false],
    ['/ typed in the filter', event('/', { target: input }), { inFilter: true }, null, false],
    // other typing targets and modifiers
    ['j in another field', event('j', { target: input }), {}, null, false],
    ['Alt+j', event('j', { altKey: true }), {}, null, false],
    ['Ctrl+l', event('l', { ctrlKey: true }), {}, null, false],
    // moves
    ['ArrowDown', event('ArrowDown'), {}, { type: 'move', by: 1 }, true],
    ['j', event('j'), {}, { type: 'move', by: 1 }, true],
    ['ArrowUp', event('ArrowUp'), {}, { type: 'move', by: -1 }, true],
    ['k', event('k'), {}, { type: 'move', by: -1 }, true],
    ['PageDown', event('PageDown'), {}, { type: 'move', by: 20 }, true],
    ['PageUp', event('PageUp'), {}, { type: 'move', by: -20 }, true],
    ['Home', event('Home'), {}, { type: 'moveTo', to: 'first' }, false],
    ['g', event('g'), {}, { type: 'moveTo', to: 'first' }, false],
    ['End', event('End'), {}, { type: 'moveTo', to: 'last' }, false],
    ['G', event('G'), {}, { type: 'moveTo', to: 'last' }, false],
    // Enter and Escape
    ['Enter with a selection', event('Enter'), {}, { type: 'open' }, false],
    ['Enter without one', event('Enter'), { hasSelection: false }, null, false],
    ['Escape with the panel open', event('Escape'), { detailOpen: true, filter: 'x' }, { type: 'closeDetail' }, false],
    ['Escape with a filter', event('Escape'), { filter: 'x' }, { type: 'clearFilter' }, false],
    ['Escape otherwise', event('Escape'), {}, { type: 'clearSelection' }, false],
    ['Escape in the terminal', event('Escape', { target: terminalInput }), { detailOpen: true }, null, false],
    // the rest goes to the row's shortcuts
    ['l with a selection', event('l'), {}, { type: 'shortcut' }, false],
    ['Delete with a selection', event('Delete'), {}, { type: 'shortcut' }, false],
    ['l without one', event('l'), { hasSelection: false }, null, false],
  ])('%s', (_, keyEvent, context, effect, preventDefault) => {
    expect(tableKeyDecision(keyEvent, { ...base, ...context })).toEqual({ effect, preventDefault });
  });
});

describe('the table layout', () => {
  it.each([
    [-1, 10, 1, 0],
    [-1, 10, -1, 0],
    [-1, 30, 20, 19],
    [-1, 10, 20, 9],
    [3, 10, -20, 0],
    [9, 10, 1, 9],
    [4, 10, 1, 5],
    [0, 0, 1, null],
  ])('from row %i of %i by %i lands on %s', (from, count, by, to) => {
    expect(moveTarget(from, count, by)).toBe(to);
  });

  it.each([
    ['the first rows', 0, 40, 40 + slotMargin],
    ['rows added within the margin', 40 + slotMargin, 40 + slotMargin, 40 + slotMargin],
    ['rows removed within the margin', 100_000 + slotMargin, 100_000 - slotMargin, 100_000 + slotMargin],
    ['rows removed past the margin', 100_000 + slotMargin, 99_000, 99_000 + slotMargin],
    ['more rows than slots', 1000, 1001, 1001 + slotMargin],
    ['far fewer rows than slots', 100_000 + slotMargin, 10, 10 + slotMargin],
    ['no rows at all', 3 * slotMargin, 0, slotMargin],
  ])('the virtual slots for %s: %i slots and %i rows give %i', (_, slots, rows, next) => {
    expect(virtualSlots(slots, rows)).toBe(next);
  });

  it.each([
    ['rendered at the top of many rows', 100_000 + slotMargin, 100_000, 60, 100_000 + slotMargin],
    ['rendered near the last row', 100_000 + slotMargin, 100_000, 99_900, 100_000],
    ['rendered down to the last row', 100_000 + slotMargin, 100_000, 99_999, 100_000],
    ['a table that fits in view', 12 + slotMargin, 12, 11, 12],
    ['no rows', slotMargin, 0, -1, 0],
  ])('the body is as tall as %s: %i slots, %i rows, last rendered %i give %i', (_, slots, rows, last, tall) => {
    expect(bodyRows(slots, rows, last)).toBe(tall);
  });

  it("column tracks follow the column kinds; their least widths and gaps add up to the rows' least width", () => {
    const headers = ['Cluster', 'Name', 'Namespace', 'Ready', 'Status', 'Restarts', 'IP', 'Message', 'CPU', 'Age'];
    expect(gridTemplate(headers)).toBe(
      'minmax(90px, 1.2fr) minmax(220px, 3fr) minmax(90px, 1.2fr) minmax(60px, 0.5fr) minmax(90px, 1.2fr) ' +
        'minmax(60px, 0.5fr) minmax(90px, 1.2fr) minmax(200px, 4fr) minmax(170px, 1.4fr) minmax(60px, 0.5fr)',
    );
    expect(gridLeastWidth(headers)).toBe(1_130 + 9 * 12);
    expect(gridLeastWidth(['Name'])).toBe(220);
  });

  it.each([
    [100, 100, 7, { left: 100, top: 100 }],
    // near the bottom right corner of a 1000 x 700 window the menu moves up and left to fit
    [990, 690, 7, { left: 800, top: 494 }],
    [990, 100, 13, { left: 800, top: 100 }],
  ])('a menu opened at %i,%i with %i actions sits at %j', (x, y, actions, position) => {
    expect(menuPosition(x, y, actions, { width: 1000, height: 700 })).toEqual(position);
  });

  it.each([
    ['1/2', 50],
    ['3/3', 100],
    ['0/0', 0],
    ['5/3', 100],
    ['1/4', 25],
    ['Ready', null],
    ['1/2 ', null],
    ['-1/2', null],
  ])('Ready %j fills %s%%', (text, fraction) => {
    expect(readyFraction(text)).toBe(fraction);
  });

  it('health counts cover every row', () => {
    const rows = ['ok', 'ok', 'error', 'neutral'].map((health) => ({ health }) as LiveRow);
    expect(healthCounts(rows)).toEqual({ ok: 2, warn: 0, error: 1, neutral: 1 });
  });
});
