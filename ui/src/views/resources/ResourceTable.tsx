// The Resources view: one live table of one kind across every selected cluster, filtered, sorted and driven by mouse
// and keyboard. Only the rows in view (and a margin) are rendered, so the table stays smooth with very many rows.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronUp } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
} from 'react';
import type { Health, ObjRef } from '../../bridge/types';
import { environmentOf, strongestEnvironment } from '../../catalog/environments';
import { modKeyLabel } from '../../catalog/keys';
import { kindKey, kindLabel } from '../../catalog/kinds';
import { stepEnd, stepStart, timed } from '../../hooks/stepTimings';
import { useNow } from '../../hooks/useNow';
import { useWatch, type LiveRow } from '../../hooks/useWatch';
import { ui, useUi, useUiShallow } from '../../store';
import type { UiState } from '../../store/state';
import { ResourceRow } from './ResourceRow';
import { rowActions, type RowAction } from '../../actions/rowActions';
import { bodyRows, gridLeastWidth, gridTemplate, menuPosition, rowHeight, virtualSlots } from './tableLayout';
import { ErrorBanner, FailedText, HealthChips, TableToolbar } from './TableToolbar';
import { LiveOrder } from './liveOrder';
import { tableUsage } from './usageLookup';
import { useMenuDismissal } from './useMenuDismissal';
import { useFilterWarmUp, useRestOrdering } from './useOrderAhead';
import { useTableKeys } from './useTableKeys';
import { columnIndex, nextSort, noUsage, tableColumns, type SortState } from './visibleRows';
import { CapacityPanel } from '../usage/CapacityPanel';
import { useNodeUsage } from '../usage/useNodeUsage';
import './table.css';

interface MenuState {
  x: number;
  y: number;
  actions: RowAction[];
}

// More than the rows a window can show at once, with the margin rendered around them.
const rowKeys = 512;

// The header row stays at the top of the scrolled body, so that it scrolls sideways with the rows; the rows start
// below it.
const headHeight = 28;

const isCoreKind = (kind: UiState['kind'], name: string) => kind.group === '' && kind.kind === name;

// Selected clusters' namespaces, merged, in plain code-unit order.
function namespaceChoices(contexts: readonly string[], namespaces: Readonly<Record<string, string[]>>): string[] {
  const all = new Set(contexts.flatMap((context) => namespaces[context] ?? []));
  return [...all].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function ResourceTable() {
  const renderStarted = stepStart();
  const { contexts, kind, namespace, filter, selected, detailOpen, namespaces, envs } = useUiShallow((state) => ({
    contexts: state.contexts,
    kind: state.kind,
    namespace: state.namespace,
    filter: state.filter,
    selected: state.selected,
    detailOpen: state.detail !== null,
    namespaces: state.namespaces,
    envs: state.envs,
  }));
  // Sampled for every selected cluster whatever the kind; only the pod table reads (and re-renders for) them.
  const podUsage = useUi((state) => (isCoreKind(state.kind, 'Pod') ? state.usage : null));
  const [health, setHealth] = useState<Health | null>(null);
  const [sort, setSort] = useState<SortState>({ column: 'Name', direction: 1 });
  const [menu, setMenu] = useState<MenuState | null>(null);
  const watch = useWatch(contexts, kind, namespace);
  const { columns: watchColumns, synced, errors } = watch;
  const now = useNow(5_000);

  // The health chip belongs to what is shown: another set of clusters or another kind starts without one.
  const shownKey = `${contexts.join('\0')}\n${kindKey(kind)}`;
  const [healthKey, setHealthKey] = useState(shownKey);
  if (healthKey !== shownKey) {
    setHealthKey(shownKey);
    setHealth(null);
  }

  const nodeKind = isCoreKind(kind, 'Node');
  const nodeReports = useNodeUsage(contexts, nodeKind);
  const usage = useMemo(
    () => tableUsage(contexts, podUsage, nodeKind ? nodeReports : null),
    [contexts, podUsage, nodeKind, nodeReports],
  );
  const usagePresent = usage.present;
  const headers = useMemo(
    () => tableColumns({ contextCount: contexts.length, kind, namespace, watchColumns, usagePresent }),
    [contexts.length, kind, namespace, watchColumns, usagePresent],
  );
  const colIndex = useMemo(() => columnIndex(watchColumns), [watchColumns]);
  // One kept order for the table's lifetime: between frames only the changed rows are merged into it.
  const order = useRef<LiveOrder>(null);
  order.current ??= new LiveOrder();
  // New figures arrive every 15 s; they reorder the rows only while a usage column is the sort column.
  const sortUsage = sort.column === 'CPU' || sort.column === 'Memory' ? usage.lookup : noUsage;
  const visibleInputs = useMemo(
    () => ({ filter, health, sort, colIndex, usage: sortUsage }),
    [filter, health, sort, colIndex, sortUsage],
  );
  // Bumped to order the rest of a new table once its first screenful has been painted.
  const [ordering, orderRest] = useReducer((count: number) => count + 1, 0);
  const visible = useMemo(
    () => timed('visible-rows', () => order.current!.update(watch.feed, visibleInputs)),
    [watch, visibleInputs, ordering],
  );
  const { counts, total, partial } = order.current;
  useRestOrdering(order.current, partial, visible, orderRest);
  useFilterWarmUp(order.current, watch);
  // A cluster whose stream failed before its first list is not waited for: its error shows, and when every cluster
  // failed before a row came, the body says why instead of waiting. A new start of the streams begins without errors,
  // and so waits again; a later list of the cluster clears its error.
  const loading = contexts.some((context) => !synced.has(context) && !errors.has(context));
  const failed = total === 0 && contexts.length > 0 && contexts.every((context) => errors.has(context));
  const choices = useMemo(() => namespaceChoices(contexts, namespaces), [contexts, namespaces]);
  const strip = strongestEnvironment(contexts.map((context) => environmentOf(envs, context)));
  const label = kindLabel(kind);
  const height = rowHeight(usage.nodes);

  const body = useRef<HTMLDivElement>(null);
  const filterInput = useRef<HTMLInputElement>(null);
  const slots = useRef(0);
  slots.current = virtualSlots(slots.current, visible.length);
  const virtualizer = useVirtualizer({
    count: slots.current,
    getScrollElement: () => body.current,
    estimateSize: () => height,
    overscan: 20,
    scrollMargin: headHeight,
    scrollPaddingStart: headHeight,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, height]);
  const items = virtualizer.getVirtualItems();
  useLayoutEffect(() => stepEnd('commit', renderStarted));

  const refOf = useCallback(
    (row: LiveRow): ObjRef => ({
      context: row.context,
      kind,
      name: row.name,
      ...(row.namespace ? { namespace: row.namespace } : {}),
    }),
    [kind],
  );

  // The row handlers stay the same functions for the table's lifetime (rows skip rendering when only their handlers
  // would change); they reach the latest kind through this.
  const latestRefOf = useRef(refOf);
  latestRefOf.current = refOf;

  const selectRow = useCallback((row: LiveRow) => ui().select(row.key, latestRefOf.current(row)), []);
  const openRow = useCallback((row: LiveRow) => ui().openDetail(latestRefOf.current(row), 'overview'), []);
  const openMenu = useCallback((row: LiveRow, event: MouseEvent) => {
    event.preventDefault();
    const ref = latestRefOf.current(row);
    ui().select(row.key, ref);
    setMenu({ x: event.clientX, y: event.clientY, actions: rowActions(ref) });
  }, []);

  useTableKeys(
    {
      visible,
      selected,
      filter,
      order: order.current,
      refOf,
      select: selectRow,
      scrollToIndex: (index) => virtualizer.scrollToIndex(index, { align: 'auto' }),
    },
    filterInput,
  );

  const closeMenu = useCallback(() => setMenu(null), []);
  useMenuDismissal(menu, closeMenu);

  const emptyText = () => {
    if (visible.length > 0) return null;
    if (failed) return <FailedText errors={errors} />;
    if (loading) return <div className="empty muted">Loading…</div>;
    return (
      <div className="empty">{total > 0 ? 'No matches for this filter.' : `No ${label.toLowerCase()} found.`}</div>
    );
  };

  return (
    <div className="resources">
      {strip && <div className={`env-strip env-${strip}`} />}
      <TableToolbar
        label={label}
        visible={visible.length}
        total={total}
        loading={loading}
        contexts={contexts}
        namespaced={kind.namespaced}
        namespace={namespace}
        namespaceChoices={choices}
        filter={filter}
        filterInput={filterInput}
      />
      {total > 0 && <HealthChips total={total} counts={counts} active={health} onChange={setHealth} />}
      {errors.size > 0 && <ErrorBanner errors={errors} />}
      {usage.nodes && <CapacityPanel reports={nodeReports} />}
      <div
        className="table"
        style={{ '--grid': gridTemplate(headers), '--grid-least': `${gridLeastWidth(headers)}px` } as CSSProperties}
      >
        <div className="tbody" ref={body}>
          <div className="thead">
            {headers.map((title) => (
              <div key={title} className="th" onClick={() => setSort((current) => nextSort(current, title))}>
                {title}
                {sort.column === title && (sort.direction === 1 ? <ChevronUp size={11} /> : <ChevronDown size={11} />)}
              </div>
            ))}
          </div>
          {emptyText()}
          <div
            style={{
              height: bodyRows(slots.current, visible.length, items.at(-1)?.index ?? -1) * height,
              position: 'relative',
            }}
          >
            {items.map((item) => {
              const row = visible[item.index];
              if (row === undefined) return null;
              // Keyed by place, not by row: when a filter or a sort brings other rows into view, the row elements
              // are filled anew instead of made anew. The rendered rows are far fewer than the keys.
              return (
                <ResourceRow
                  key={item.index % rowKeys}
                  row={row}
                  headers={headers}
                  colIndex={colIndex}
                  now={now}
                  top={item.start - headHeight}
                  height={height}
                  selected={row.key === selected}
                  usage={usage.lookup.podUsage(row)}
                  node={usage.lookup.nodeEntry(row)}
                  onSelect={selectRow}
                  onOpen={openRow}
                  onMenu={openMenu}
                />
              );
            })}
          </div>
        </div>
      </div>
      {!detailOpen && (
        <footer className="hint">
          <span>↑↓ navigate</span>
          <span>↵ details</span>
          {kind.group === '' && kind.kind === 'Pod' && (
            <>
              <span>L logs</span>
              <span>S shell</span>
            </>
          )}
          <span>E yaml</span>
          <span>⌫ delete</span>
          <span>{modKeyLabel}K commands</span>
          <span>? help</span>
        </footer>
      )}
      {menu && <RowMenu menu={menu} />}
    </div>
  );
}

function RowMenu({ menu }: { menu: MenuState }) {
  const { left, top } = menuPosition(menu.x, menu.y, menu.actions.length, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  return (
    <div className="menu" style={{ left, top }} role="menu">
      {menu.actions.map((action) => (
        <button key={action.id} className={action.danger ? 'danger' : undefined} onClick={() => action.run()}>
          {action.label}
          {action.shortcut && <kbd>{action.shortcut}</kbd>}
        </button>
      ))}
    </div>
  );
}
