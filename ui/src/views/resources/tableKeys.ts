// What a key-down means to the resource table. Decided apart from the page, so the whole key table is testable
// without a window; the table then performs the effect.
import { isTerminal, isTypingTarget } from '../../catalog/keys';

export type TableKeyEffect =
  | { type: 'focusFilter' }
  | { type: 'leaveFilter'; selectFirst: boolean }
  | { type: 'clearFilter' }
  | { type: 'move'; by: number }
  | { type: 'moveTo'; to: 'first' | 'last' }
  | { type: 'open' }
  | { type: 'closeDetail' }
  | { type: 'clearSelection' }
  | { type: 'shortcut' };

export interface TableKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

export interface TableKeyContext {
  // The palette, the confirmation, help, settings or the Apply YAML dialog is open.
  dialogOpen: boolean;
  // The key was typed in the table's filter input.
  inFilter: boolean;
  filter: string;
  // A selected row is among the visible ones.
  hasSelection: boolean;
  detailOpen: boolean;
}

export interface TableKeyDecision {
  effect: TableKeyEffect | null;
  // Whether the key's default action is suppressed; a shortcut suppresses it only when an action ran.
  preventDefault: boolean;
}

const ignore: TableKeyDecision = { effect: null, preventDefault: false };
const act = (effect: TableKeyEffect, preventDefault: boolean): TableKeyDecision => ({ effect, preventDefault });

const moves: Readonly<Record<string, number>> = { ArrowDown: 1, j: 1, ArrowUp: -1, k: -1, PageDown: 20, PageUp: -20 };

function filterKey(event: TableKeyEvent, context: TableKeyContext): TableKeyDecision {
  if (event.key === 'ArrowDown' || event.key === 'Enter') {
    return act({ type: 'leaveFilter', selectFirst: !context.hasSelection }, true);
  }
  if (event.key === 'Escape') {
    return context.filter !== ''
      ? act({ type: 'clearFilter' }, false)
      : act({ type: 'leaveFilter', selectFirst: false }, false);
  }
  return ignore;
}

export function tableKeyDecision(event: TableKeyEvent, context: TableKeyContext): TableKeyDecision {
  // Ctrl+F in the terminal is the shell's (forward one character), not the way to the filter.
  if (context.dialogOpen || isTerminal(event.target)) return ignore;
  const mod = event.ctrlKey || event.metaKey;
  if ((mod && event.key === 'f') || (event.key === '/' && !isTypingTarget(event))) {
    return act({ type: 'focusFilter' }, true);
  }
  if (context.inFilter) return filterKey(event, context);
  if (isTypingTarget(event) || mod || event.altKey) return ignore;
  const by = Object.hasOwn(moves, event.key) ? moves[event.key] : undefined;
  if (by !== undefined) return act({ type: 'move', by }, true);
  switch (event.key) {
    case 'Home':
    case 'g':
      return act({ type: 'moveTo', to: 'first' }, false);
    case 'End':
    case 'G':
      return act({ type: 'moveTo', to: 'last' }, false);
    case 'Enter':
      return context.hasSelection ? act({ type: 'open' }, false) : ignore;
    case 'Escape':
      if (context.detailOpen) return act({ type: 'closeDetail' }, false);
      return context.filter !== '' ? act({ type: 'clearFilter' }, false) : act({ type: 'clearSelection' }, false);
    default:
      return context.hasSelection ? act({ type: 'shortcut' }, false) : ignore;
  }
}
