import { describe, expect, it } from 'vitest';
import { MemoryStorage } from './memoryStorage';
import { legacyStorageKey, persistedDefaults, readPersisted, storageKey, writePersisted } from './persisted';

const deployments = { group: 'apps', version: 'v1', kind: 'Deployment', plural: 'deployments', namespaced: true };

function storageWith(items: Record<string, string>): MemoryStorage {
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(items)) storage.setItem(key, value);
  return storage;
}

describe('reading the persisted state', () => {
  it.each<{ description: string; items: Record<string, string>; expected: object }>([
    { description: 'empty storage gives the defaults', items: {}, expected: {} },
    { description: 'text that is not JSON gives the defaults', items: { [storageKey]: '{"contexts":[' }, expected: {} },
    {
      description: 'a JSON value that is not an object gives the defaults',
      items: { [storageKey]: '[1,2]' },
      expected: {},
    },
    {
      description: 'a good record is read whole',
      items: {
        [storageKey]: JSON.stringify({
          contexts: ['a', 'b'],
          kind: deployments,
          namespace: 'web',
          favorites: ['b'],
          detailWidth: 700,
          envs: { a: 'prod', b: 'none' },
          theme: 'light',
          seenVersion: '0.2.2',
        }),
      },
      expected: {
        contexts: ['a', 'b'],
        kind: deployments,
        namespace: 'web',
        favorites: ['b'],
        detailWidth: 700,
        envs: { a: 'prod', b: 'none' },
        theme: 'light',
        seenVersion: '0.2.2',
      },
    },
    {
      description: 'only the legacy key: its values are used',
      items: { [legacyStorageKey]: JSON.stringify({ contexts: ['old'], theme: 'dark' }) },
      expected: { contexts: ['old'], theme: 'dark' },
    },
    {
      description: 'both keys: the current one wins',
      items: {
        [legacyStorageKey]: JSON.stringify({ theme: 'dark' }),
        [storageKey]: JSON.stringify({ theme: 'light' }),
      },
      expected: { theme: 'light' },
    },
    {
      description: 'null members take their defaults',
      items: { [storageKey]: JSON.stringify({ contexts: null, kind: null, theme: null }) },
      expected: {},
    },
    {
      description: 'damaged members take their defaults, good ones stay',
      items: {
        [storageKey]: JSON.stringify({
          contexts: 'a',
          kind: { kind: 'Pod' },
          namespace: 5,
          favorites: {},
          detailWidth: 'wide',
          envs: [],
          theme: 'purple',
          seenVersion: 2,
        }),
      },
      expected: {},
    },
    {
      description: 'a damaged member spoils only itself',
      items: { [storageKey]: JSON.stringify({ contexts: ['a'], detailWidth: -1, theme: 'dark' }) },
      expected: { contexts: ['a'], theme: 'dark' },
    },
    {
      description: 'lists keep only their texts, once each',
      items: { [storageKey]: JSON.stringify({ contexts: ['a', 3, null, 'b', 'a'], favorites: [{}, 'c'] }) },
      expected: { contexts: ['a', 'b'], favorites: ['c'] },
    },
    {
      description: 'environment overrides keep only the known values',
      items: { [storageKey]: JSON.stringify({ envs: { a: 'prod', b: 'production', c: 7, d: 'auto', e: 'local' } }) },
      expected: { envs: { a: 'prod', e: 'local' } },
    },
    {
      description: 'a kind keeps its verbs when they are texts',
      items: { [storageKey]: JSON.stringify({ kind: { ...deployments, verbs: ['list', 1, 'watch'], extra: true } }) },
      expected: { kind: { ...deployments, verbs: ['list', 'watch'] } },
    },
  ])('$description', ({ items, expected }) => {
    expect(readPersisted(storageWith(items))).toEqual({ ...persistedDefaults, ...expected });
  });

  it('a storage that cannot be read gives the defaults', () => {
    const storage = storageWith({ [storageKey]: JSON.stringify({ theme: 'dark' }) });
    storage.failReads = true;
    expect(readPersisted(storage)).toEqual(persistedDefaults);
  });

  it('no storage at all gives the defaults', () => {
    expect(readPersisted(undefined)).toEqual(persistedDefaults);
  });
});

describe('writing the persisted state', () => {
  it('writes the eight fields in their order and nothing else', () => {
    const storage = new MemoryStorage();
    writePersisted(storage, { ...persistedDefaults, theme: 'dark', report: { contexts: [] } } as never);
    expect(storage.getItem(storageKey)).toBe(
      '{"contexts":[],"kind":{"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":true},' +
        '"namespace":"","favorites":[],"detailWidth":560,"envs":{},"theme":"dark","seenVersion":""}',
    );
  });

  it('a failing write is ignored', () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    expect(() => writePersisted(storage, persistedDefaults)).not.toThrow();
  });
});
