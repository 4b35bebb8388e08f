// Store states for the palette's tests: a report of clusters, their namespaces and kinds.
import type { ContextReport, KindRef } from '../../bridge/types';

export const report = (...names: string[]): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: null,
    source: '/k',
    isCurrent: false,
  })),
  files: ['/k'],
  errors: [],
});

export const kind = (group: string, kindName: string, plural: string): KindRef => ({
  group,
  version: 'v1',
  kind: kindName,
  plural,
  namespaced: true,
});
