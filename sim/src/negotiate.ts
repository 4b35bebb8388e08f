// Accept header negotiation for resources and discovery, as the API server does it: the first acceptable media
// type of the list (by quality, then order) decides the representation.

import type { DiscoveryMode } from './config.js';

export interface MediaRange {
  type: string; // "application/json", "*/*" ...
  params: Record<string, string>;
  q: number;
}

export function parseAccept(header: string | undefined): MediaRange[] {
  if (!header || header.trim() === '') return [{ type: '*/*', params: {}, q: 1 }];
  const ranges: MediaRange[] = [];
  for (const part of header.split(',')) {
    const [type, ...rest] = part.split(';').map((s) => s.trim());
    if (!type) continue;
    const params: Record<string, string> = {};
    let q = 1;
    for (const p of rest) {
      const eq = p.indexOf('=');
      if (eq < 0) continue;
      const k = p.slice(0, eq).trim().toLowerCase();
      const v = p.slice(eq + 1).trim();
      if (k === 'q') q = Number(v);
      else params[k] = v;
    }
    ranges.push({ type: type.toLowerCase(), params, q: Number.isNaN(q) ? 0 : q });
  }
  // Stable: equal qualities keep the client's order.
  return ranges.filter((r) => r.q > 0).sort((a, b) => b.q - a.q);
}

const JSON_TYPES = new Set(['application/json', 'application/*', '*/*']);

export type ResourceRepr =
  | { as: 'json' }
  | { as: 'Table'; version: 'v1' | 'v1beta1' }
  | { as: 'PartialObjectMetadata'; version: 'v1' | 'v1beta1'; list: boolean };

/**
 * What a resource request is answered with, or undefined (406) when nothing fits. `tables` false makes Table media
 * types unacceptable (a server or resource without table support). `asked` says whether a Table was requested at all.
 */
export function negotiateResource(
  accept: string | undefined,
  tables: boolean,
): { repr?: ResourceRepr; tableAsked: boolean } {
  let tableAsked = false;
  let repr: ResourceRepr | undefined;
  for (const r of parseAccept(accept)) {
    if (!JSON_TYPES.has(r.type)) continue;
    const as = r.params.as;
    if (as === undefined) {
      repr ??= { as: 'json' };
      continue;
    }
    const version = r.params.v;
    if (r.params.g !== 'meta.k8s.io' || (version !== 'v1' && version !== 'v1beta1')) continue;
    if (as === 'Table') {
      tableAsked = true;
      if (tables) repr ??= { as: 'Table', version };
    } else if (as === 'PartialObjectMetadata' || as === 'PartialObjectMetadataList') {
      repr ??= { as: 'PartialObjectMetadata', version, list: as === 'PartialObjectMetadataList' };
    }
  }
  return { repr, tableAsked };
}

export type DiscoveryRepr = { as: 'legacy' } | { as: 'aggregated'; version: 'v2' | 'v2beta1' };

/** Representation of /api and /apis; undefined means 406. */
export function negotiateDiscovery(accept: string | undefined, mode: DiscoveryMode): DiscoveryRepr | undefined {
  for (const r of parseAccept(accept)) {
    if (!JSON_TYPES.has(r.type)) continue;
    const as = r.params.as;
    if (as === undefined) return { as: 'legacy' };
    if (as !== 'APIGroupDiscoveryList' || r.params.g !== 'apidiscovery.k8s.io') continue;
    // A server without aggregated discovery does not know the parameters and answers its plain documents.
    if (mode === 'legacy') return { as: 'legacy' };
    const v = r.params.v;
    if (v === 'v2' && mode === 'v2') return { as: 'aggregated', version: 'v2' };
    if (v === 'v2beta1') return { as: 'aggregated', version: 'v2beta1' };
  }
  return undefined;
}

/** Other non-resource documents (/version, /healthz ...) ignore Accept entirely, as the real server does. */
