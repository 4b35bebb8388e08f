// What the frame starts when it mounts, in order: the views' start-up tasks, the port-forward list and its event,
// the menu event, the start-up load, the global keys and the watcher that closes a deselected cluster's detail.
// Returns the stop of all of them.
import { listen, type Unlisten } from '../bridge/ipc';
import { numberedContexts } from '../catalog/clusters';
import { ui, uiStore } from '../store';
import { globalKeyAction, type KeyAction } from './globalKeys';
import { startupOrder, type Registry } from './slots';

const menuDialogs: Record<string, 'aboutOpen' | 'settingsOpen' | 'helpOpen'> = {
  about: 'aboutOpen',
  settings: 'settingsOpen',
  help: 'helpOpen',
};

// A listener whose registration may still be on its way when the frame stops.
function listenFor<T>(event: string, handler: (payload: T) => void): () => void {
  const registered: Promise<Unlisten | null> = listen<T>(event, (e) => handler(e.payload)).catch(() => null);
  return () => void registered.then((unlisten) => unlisten?.().catch(() => {}));
}

// The forward list keeps its last value when reading it fails.
const refreshForwards = () =>
  ui()
    .loadForwards()
    .catch(() => {});

async function loadAtStart() {
  await ui().loadContexts();
  const { contexts } = ui();
  if (contexts.length > 0) ui().openResources(contexts);
}

function perform(action: KeyAction) {
  const state = ui();
  switch (action.type) {
    case 'togglePalette':
      return state.set({ paletteOpen: !state.paletteOpen });
    case 'openSettings':
      return state.set({ settingsOpen: true });
    case 'overview':
      return state.set({ view: 'overview' });
    case 'openCluster':
      return state.openResources([action.context]);
    case 'toggleHelp':
      return state.set({ helpOpen: !state.helpOpen, paletteOpen: false });
    case 'openPalette':
      return state.set({ paletteOpen: true });
  }
}

export function onGlobalKey(event: KeyboardEvent) {
  const { report, favorites } = ui();
  const action = globalKeyAction(event, numberedContexts(report, favorites));
  if (!action) return;
  event.preventDefault();
  perform(action);
}

// Closes the detail panel when its cluster is no longer open.
function watchContexts(): () => void {
  return uiStore.subscribe((state, previous) => {
    if (state.contexts === previous.contexts || !state.detail) return;
    if (!state.contexts.includes(state.detail.ref.context)) state.closeDetail();
  });
}

export function startFrame(startup: Registry['startup']): () => void {
  const stops: (() => void)[] = [];
  for (const name of startupOrder) {
    const stop = startup[name]?.();
    if (stop) stops.push(stop);
  }
  void refreshForwards();
  stops.push(listenFor('forwards', () => void refreshForwards()));
  stops.push(
    listenFor<string>('menu', (payload) => {
      const dialog = typeof payload === 'string' && Object.hasOwn(menuDialogs, payload) ? menuDialogs[payload] : null;
      if (dialog) ui().set({ [dialog]: true });
    }),
  );
  void loadAtStart();
  window.addEventListener('keydown', onGlobalKey);
  stops.push(() => window.removeEventListener('keydown', onGlobalKey));
  stops.push(watchContexts());
  return () => stops.forEach((stop) => stop());
}
