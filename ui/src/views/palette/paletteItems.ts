// What the command palette offers, built from the store's state at the moment it opens.
import type { KindRef, ObjRef } from '../../bridge/types';
import { displayName } from '../../catalog/clusters';
import { catalogueKinds, isCatalogueKind } from '../../catalog/kinds';
import type { UiState } from '../../store/state';

export interface PaletteItem {
  id: string;
  group: string;
  label: string;
  hint?: string;
  keywords?: string;
  // Closes the palette, then performs the item.
  run: () => void;
}

// An action on the selected object, as the row actions describe it.
export interface PaletteAction {
  id: string;
  label: string;
  shortcut?: string;
  run: () => void;
}

type Entry = Omit<PaletteItem, 'run'> & { perform: () => void };

function actionEntries(state: UiState, actionsFor: (ref: ObjRef) => PaletteAction[]): Entry[] {
  const ref = state.selectedRef;
  if (state.view !== 'resources' || !ref) return [];
  return actionsFor(ref).map((action) => ({
    id: `act-${action.id}`,
    group: `Action · ${ref.name}`,
    label: action.label,
    hint: action.shortcut,
    perform: action.run,
  }));
}

function kindEntries(state: UiState): Entry[] {
  const catalogue: Entry[] = catalogueKinds.map((entry) => ({
    id: `kind-${entry.label}`,
    group: 'Resource',
    label: entry.label,
    hint: entry.aliases[0],
    keywords: entry.aliases.join(' '),
    perform: () => state.setKind(entry.ref),
  }));
  const first = state.contexts[0];
  const discovered: KindRef[] = first === undefined ? [] : (state.discovered[first] ?? []);
  const others: Entry[] = discovered
    .filter((kind) => !isCatalogueKind(kind))
    .map((kind) => ({
      id: `crd-${kind.group}-${kind.plural}`,
      group: 'Resource',
      label: kind.kind,
      hint: kind.group,
      keywords: `${kind.plural} ${kind.group}`,
      perform: () => state.setKind(kind),
    }));
  return [...catalogue, ...others];
}

function clusterEntries(state: UiState): Entry[] {
  const entries: Entry[] = [];
  for (const { name } of state.report?.contexts ?? []) {
    const label = displayName(name);
    entries.push({
      id: `ctx-${name}`,
      group: 'Cluster',
      label,
      hint: label === name ? undefined : name,
      keywords: name,
      perform: () => state.openResources([name]),
    });
    if (state.view === 'resources' && !state.contexts.includes(name)) {
      entries.push({
        id: `ctx-add-${name}`,
        group: 'Add cluster to view',
        label,
        keywords: `add ${name}`,
        perform: () => state.toggleContext(name, true),
      });
    }
  }
  return entries;
}

function namespaceEntries(state: UiState): Entry[] {
  if (state.view !== 'resources') return [];
  const names = new Set(state.contexts.flatMap((context) => state.namespaces[context] ?? []));
  // Plain code-unit order, the same whatever the locale.
  const sorted = [...names].sort();
  return [
    {
      id: 'ns-all',
      group: 'Namespace',
      label: 'All namespaces',
      keywords: 'ns all',
      perform: () => state.setNamespace(''),
    },
    ...sorted.map((name) => ({
      id: `ns-${name}`,
      group: 'Namespace',
      label: name,
      keywords: `ns ${name}`,
      perform: () => state.setNamespace(name),
    })),
  ];
}

function commandEntries(state: UiState): Entry[] {
  return [
    { id: 'go-overview', group: 'Go to', label: 'Overview', perform: () => state.set({ view: 'overview' }) },
    { id: 'apply', group: 'Command', label: 'Apply YAML…', perform: () => state.set({ applyOpen: true }) },
    { id: 'settings', group: 'Command', label: 'Settings…', perform: () => state.set({ settingsOpen: true }) },
    {
      id: 'help',
      group: 'Command',
      label: 'Help & keyboard shortcuts',
      hint: '?',
      keywords: 'shortcuts keys guide',
      perform: () => state.set({ helpOpen: true }),
    },
    { id: 'reload', group: 'Command', label: 'Reload kubeconfig', perform: () => void state.loadContexts(true) },
    { id: 'probe', group: 'Command', label: 'Check all clusters', perform: () => void state.probeAll() },
    {
      id: 'failing',
      group: 'Command',
      label: 'Show failing only',
      keywords: 'error unhealthy',
      perform: () => state.setFilter('status:bad'),
    },
  ];
}

// The items in their build order: actions on the selected row, kinds, clusters, namespaces, then fixed commands.
export function buildPaletteItems(state: UiState, actionsFor: (ref: ObjRef) => PaletteAction[]): PaletteItem[] {
  const entries = [
    ...actionEntries(state, actionsFor),
    ...kindEntries(state),
    ...clusterEntries(state),
    ...namespaceEntries(state),
    ...commandEntries(state),
  ];
  return entries.map(({ perform, ...item }) => ({
    ...item,
    run: () => {
      state.set({ paletteOpen: false });
      perform();
    },
  }));
}
