// The table's keys, listened for on the whole window: arrows and Home/End move the selection (and scroll it into
// view), Enter opens it, the row shortcuts act on it, and the filter keys focus, leave or clear the filter. Which
// key does what is decided by tableKeyDecision; this hook only carries it out on the table it is given.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { ObjRef } from '../../bridge/types';
import { runRowShortcut } from '../../actions/rowActions';
import type { LiveRow } from '../../hooks/useWatch';
import { ui, uiStore } from '../../store';
import type { UiState } from '../../store/state';
import type { LiveOrder } from './liveOrder';
import { moveTarget } from './tableLayout';
import { tableKeyDecision, type TableKeyEffect } from './tableKeys';

// What the keys act on, as the table last rendered it.
export interface KeyedTable {
  visible: readonly LiveRow[];
  selected: string | null;
  filter: string;
  // The kept order the visible rows come from: it finds the selected row's place.
  order: LiveOrder;
  refOf: (row: LiveRow) => ObjRef;
  select: (row: LiveRow) => void;
  scrollToIndex: (index: number) => void;
}

const dialogOpen = (state: UiState) =>
  state.paletteOpen || state.confirm !== null || state.helpOpen || state.settingsOpen || state.applyOpen;

export function useTableKeys(table: KeyedTable, filterInput: RefObject<HTMLInputElement | null>): void {
  // The listener stays the same for the table's lifetime; it reaches the latest table through this.
  const latest = useRef(table);
  useLayoutEffect(() => {
    latest.current = table;
  });

  useEffect(() => {
    const selectedIndex = () => {
      const { selected, order } = latest.current;
      return selected === null ? -1 : order.indexOfKey(selected);
    };
    const moveTo = (index: number | null) => {
      if (index === null) return;
      const { visible, select, scrollToIndex } = latest.current;
      select(visible[index]);
      scrollToIndex(index);
    };
    const perform = (effect: TableKeyEffect, event: KeyboardEvent): boolean => {
      const { visible, refOf } = latest.current;
      const index = selectedIndex();
      switch (effect.type) {
        case 'focusFilter':
          filterInput.current?.focus();
          filterInput.current?.select();
          return true;
        case 'leaveFilter':
          filterInput.current?.blur();
          if (effect.selectFirst) moveTo(moveTarget(-1, visible.length, 1));
          return true;
        case 'clearFilter':
          ui().setFilter('');
          return true;
        case 'move':
          moveTo(moveTarget(index, visible.length, effect.by));
          return true;
        case 'moveTo':
          moveTo(moveTarget(effect.to === 'first' ? 0 : visible.length - 1, visible.length, 0));
          return true;
        case 'open':
          ui().openDetail(refOf(visible[index]), 'overview');
          return true;
        case 'closeDetail':
          ui().closeDetail();
          return true;
        case 'clearSelection':
          ui().select(null);
          return true;
        case 'shortcut':
          return runRowShortcut(refOf(visible[index]), event.key);
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const state = uiStore.getState();
      const decision = tableKeyDecision(event, {
        dialogOpen: dialogOpen(state),
        inFilter: event.target !== null && event.target === filterInput.current,
        filter: latest.current.filter,
        hasSelection: selectedIndex() >= 0,
        detailOpen: state.detail !== null,
      });
      if (!decision.effect) return;
      const ran = perform(decision.effect, event);
      if (decision.preventDefault || (decision.effect.type === 'shortcut' && ran)) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [filterInput]);
}
