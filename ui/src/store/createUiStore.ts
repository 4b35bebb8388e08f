// The page's one store of UI state. Created once when the page's code loads; every change writes the persisted
// fields back to local storage.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { ApiClient } from '../bridge/api';
import { errorText } from '../bridge/ipc';
import type { KindRef, PodUsageEntry } from '../bridge/types';
import { readPersisted, writePersisted } from './persisted';
import { transientFor, type UiFields, type UiState } from './state';

export interface StoreDeps {
  api: ApiClient;
  storage: Storage | undefined;
  now?: () => number;
}

export type UiStore = StoreApi<UiState>;

// At most this many cluster probes of `probeAll` run at once.
const probeWorkers = 6;
const toastMs = { error: 8_000, other: 3_500 };

const without = <T>(map: Record<string, T>, key: string) => {
  const { [key]: _removed, ...rest } = map;
  return rest;
};

export function createUiStore({ api, storage, now = Date.now }: StoreDeps): UiStore {
  const persisted = readPersisted(storage);
  let nextToast = 1;

  const store = createStore<UiState>()((set, get) => {
    const setEntry = <K extends 'probes' | 'issues' | 'usage' | 'discovered' | 'namespaces'>(
      field: K,
      context: string,
      value: UiFields[K][string],
    ) => set((state) => ({ [field]: { ...state[field], [context]: value } }) as Partial<UiState>);

    const operations: Omit<UiState, keyof UiFields> = {
      async loadContexts(reload = false) {
        try {
          const report = await (reload ? api.reloadContexts() : api.listContexts());
          const known = new Set(report.contexts.map((context) => context.name));
          const contexts = get().contexts.filter((name) => known.has(name));
          set({
            report,
            contexts,
            ...(contexts.length === 0 ? { view: 'overview' as const } : {}),
            ...(reload ? { probes: {}, discovered: {}, namespaces: {} } : {}),
          });
        } catch (error) {
          get().toastError(error);
        }
      },

      async probe(context) {
        setEntry('probes', context, { state: 'loading' });
        try {
          const data = await api.clusterSummary(context);
          setEntry('probes', context, { state: 'ok', data });
          void get().loadIssues(context);
        } catch (error) {
          setEntry('probes', context, { state: 'error', error: errorText(error) });
        }
      },

      async probeAll(onlyUnprobed = false) {
        const { report, probes } = get();
        const queue = (report?.contexts ?? [])
          .map((context) => context.name)
          .filter((name) => !onlyUnprobed || probes[name] === undefined);
        const worker = async () => {
          for (let name = queue.shift(); name !== undefined; name = queue.shift()) await get().probe(name);
        };
        await Promise.all(Array.from({ length: probeWorkers }, worker));
      },

      async loadIssues(context) {
        try {
          const items = await api.clusterIssues(context);
          setEntry('issues', context, { items, at: now() });
        } catch (error) {
          setEntry('issues', context, { error: errorText(error), at: now() });
        }
      },

      async loadForwards() {
        set({ forwards: await api.portForwards() });
      },

      async sampleUsage(context) {
        try {
          const report = await api.podUsage(context);
          const byKey: Record<string, PodUsageEntry> = {};
          for (const pod of report.pods) byKey[`${pod.namespace}/${pod.name}`] = pod;
          setEntry('usage', context, { available: report.available, byKey, at: now() });
        } catch {
          // the next sample tries again; a cluster without usage figures is shown as such by its views
        }
      },

      setEnv(context, value) {
        set((state) => ({
          envs: value === 'auto' ? without(state.envs, context) : { ...state.envs, [context]: value },
        }));
      },

      openResources(contexts, kind?: KindRef, namespace?: string) {
        if (contexts.length === 0) return;
        const current = get().contexts;
        const otherSingle = contexts.length === 1 && !(current.length === 1 && current[0] === contexts[0]);
        set((state) => ({
          view: 'resources',
          contexts: [...contexts],
          kind: kind ?? state.kind,
          namespace: namespace ?? (otherSingle ? '' : state.namespace),
          selected: null,
          filter: '',
        }));
        for (const context of contexts) {
          if (get().probes[context] === undefined) void get().probe(context);
          void get().ensureDiscovery(context);
          void get().ensureNamespaces(context);
        }
      },

      toggleContext(context, additive) {
        if (!additive) return get().openResources([context]);
        const current = get().contexts;
        const contexts = current.includes(context) ? current.filter((name) => name !== context) : [...current, context];
        if (contexts.length === 0) set({ view: 'overview', contexts: [] });
        else get().openResources(contexts);
      },

      setKind: (kind) => set({ kind, selected: null, view: 'resources' }),
      setNamespace: (namespace) => set({ namespace, selected: null }),
      setFilter: (filter) => set({ filter }),
      select: (key, ref = null) => set({ selected: key, selectedRef: key ? ref : null }),
      openDetail: (ref, tab = 'overview', container) => set({ detail: { ref, tab, container } }),
      closeDetail: () => set({ detail: null }),

      setDetailTab(tab, container) {
        const detail = get().detail;
        if (!detail) return;
        set({ detail: { ...detail, tab, container: container ?? detail.container } });
      },

      toggleFavorite(context) {
        set((state) => ({
          favorites: state.favorites.includes(context)
            ? state.favorites.filter((name) => name !== context)
            : [...state.favorites, context],
        }));
      },

      toast(text, kind = 'info') {
        const id = nextToast++;
        set((state) => ({ toasts: [...state.toasts, { id, kind, text }] }));
        setTimeout(
          () => set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) })),
          kind === 'error' ? toastMs.error : toastMs.other,
        );
      },

      toastError: (error) => get().toast(errorText(error), 'error'),
      ask: (confirm) => set({ confirm }),
      set: (partial) => set(partial),

      async ensureDiscovery(context) {
        if (get().discovered[context] !== undefined) return;
        try {
          setEntry('discovered', context, await api.discover(context, false));
        } catch {
          // no entry: the next opening of the cluster asks again
        }
      },

      async ensureNamespaces(context) {
        if (get().namespaces[context] !== undefined) return;
        try {
          setEntry('namespaces', context, await api.listNamespaces(context));
        } catch {
          // no entry: the next opening of the cluster asks again
        }
      },
    };
    return { ...persisted, ...transientFor(persisted), ...operations };
  });

  store.subscribe((state) => writePersisted(storage, state));
  return store;
}
