// The part of the UI state that outlives the page, kept in the web view's local storage. A damaged record never
// blanks the page: each field is checked on its own and a field of the wrong form takes its default.
import type { KindRef } from '../bridge/types';
import { defaultKind } from '../catalog/kinds';

export type ThemeSetting = 'auto' | 'light' | 'dark';

export interface PersistedUiState {
  contexts: string[];
  kind: KindRef;
  namespace: string;
  favorites: string[];
  detailWidth: number;
  envs: Record<string, string>;
  theme: ThemeSetting;
  seenVersion: string;
}

export const storageKey = 'quillmarsh.ui.v1';
// Read when the current key holds nothing; never written or removed.
export const legacyStorageKey = 'tallowmere.ui.v1';

export const persistedDefaults: Readonly<PersistedUiState> = {
  contexts: [],
  kind: defaultKind,
  namespace: '',
  favorites: [],
  detailWidth: 560,
  envs: {},
  theme: 'auto',
  seenVersion: '',
};

const envValues = new Set(['prod', 'stage', 'dev', 'local', 'none']);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A list of texts: entries that are not texts are dropped, repeats kept once.
function textList(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return [...new Set(value.filter((entry): entry is string => typeof entry === 'string'))];
}

function kindRef(value: unknown): KindRef | undefined {
  if (!isRecord(value)) return undefined;
  const { group, version, kind, plural, namespaced, verbs } = value;
  if (typeof group !== 'string' || typeof version !== 'string' || typeof kind !== 'string') return undefined;
  if (typeof plural !== 'string' || typeof namespaced !== 'boolean' || kind === '' || plural === '') return undefined;
  const ref: KindRef = { group, version, kind, plural, namespaced };
  const verbList = textList(verbs);
  if (verbList) ref.verbs = verbList;
  return ref;
}

function envMap(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined;
  return Object.fromEntries(
    Object.entries(value).filter(([, env]) => typeof env === 'string' && envValues.has(env)),
  ) as Record<string, string>;
}

const readers: { [K in keyof PersistedUiState]: (value: unknown) => PersistedUiState[K] | undefined } = {
  contexts: textList,
  kind: kindRef,
  namespace: (value) => (typeof value === 'string' ? value : undefined),
  favorites: textList,
  detailWidth: (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined),
  envs: envMap,
  theme: (value) => (value === 'auto' || value === 'light' || value === 'dark' ? value : undefined),
  seenVersion: (value) => (typeof value === 'string' ? value : undefined),
};

export const persistedFields = Object.keys(readers) as (keyof PersistedUiState)[];

// Each field from the record's member of the same name; a missing, null or damaged member takes the default.
export function persistedFrom(record: unknown): PersistedUiState {
  const source = isRecord(record) ? record : {};
  const state = { ...persistedDefaults };
  for (const field of persistedFields) {
    const value = readers[field](source[field]);
    if (value !== undefined) (state as Record<string, unknown>)[field] = value;
  }
  return state;
}

function readText(storage: Storage | undefined): string {
  try {
    return storage?.getItem(storageKey) ?? storage?.getItem(legacyStorageKey) ?? '{}';
  } catch {
    return '{}';
  }
}

// Storage failures and text that is not JSON give the defaults.
export function readPersisted(storage: Storage | undefined): PersistedUiState {
  try {
    return persistedFrom(JSON.parse(readText(storage)));
  } catch {
    return persistedFrom({});
  }
}

// The eight fields as one record, in their fixed order, under the current key. A failing write is ignored: the
// page goes on with what it has in memory.
export function writePersisted(storage: Storage | undefined, state: PersistedUiState): void {
  const record = Object.fromEntries(persistedFields.map((field) => [field, state[field]]));
  try {
    storage?.setItem(storageKey, JSON.stringify(record));
  } catch {
    // full or unavailable storage: nothing to do but keep running
  }
}
