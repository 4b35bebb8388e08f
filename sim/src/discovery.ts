// Discovery documents (aggregated v2 / v2beta1 and the plain ones), built from the kinds a cluster serves.

import type { Switches } from './config.js';
import { METRICS_KINDS } from './metrics.js';
import { KINDS, compareVersions, groupVersion, resourceKey, type KindDef } from './kinds.js';

/** Groups whose resources are custom resources: their discovery entries name their own group and version. */
export const CUSTOM_GROUPS = new Set(['example.com']);

/** The kinds a cluster serves after its switches: verbs dropped, groups also served at extra versions. */
export function servedKinds(switches: Switches): KindDef[] {
  const out: KindDef[] = [];
  for (const k of KINDS) {
    const dropped = switches.dropVerbs[resourceKey(k.group, k.plural)];
    out.push(dropped ? { ...k, verbs: k.verbs.filter((v) => !dropped.includes(v)) } : k);
  }
  // A metrics server that is down or refuses still has its group registered; only an absent one is not listed.
  if (switches.metrics !== 'absent') out.push(...METRICS_KINDS);
  for (const [group, versions] of Object.entries(switches.extraVersions)) {
    const own = out.filter((k) => k.group === group);
    const base = own.length > 0 ? own[0].version : undefined;
    for (const version of versions) {
      for (const k of own.filter((x) => x.version === base)) out.push({ ...k, version });
    }
  }
  return out;
}

/** Groups in serving order, each with its versions preferred first. */
export function groupsOf(kinds: KindDef[]): { name: string; versions: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const k of kinds) {
    const versions = groups.get(k.group) ?? [];
    if (!versions.includes(k.version)) versions.push(k.version);
    groups.set(k.group, versions);
  }
  return [...groups].map(([name, versions]) => ({ name, versions: preferredFirst(name, versions) }));
}

function preferredFirst(group: string, versions: string[]): string[] {
  // Custom resource groups list their versions as their definitions do; built-in groups by version priority.
  return CUSTOM_GROUPS.has(group) ? versions : [...versions].sort(compareVersions);
}

export const AGGREGATED_CONTENT_TYPE = (v: 'v2' | 'v2beta1') =>
  `application/json;g=apidiscovery.k8s.io;v=${v};as=APIGroupDiscoveryList`;

export function aggregated(kinds: KindDef[], core: boolean, version: 'v2' | 'v2beta1'): object {
  const items = groupsOf(kinds)
    .filter((g) => (g.name === '') === core)
    .map((g) => {
      const metadata: Record<string, unknown> = g.name === '' ? {} : { name: g.name };
      if (version === 'v2beta1') metadata.creationTimestamp = null;
      return {
        metadata,
        versions: g.versions.map((v) => ({
          version: v,
          resources: kinds.filter((k) => k.group === g.name && k.version === v).map(aggregatedResource),
          freshness: 'Current',
        })),
      };
    });
  return { kind: 'APIGroupDiscoveryList', apiVersion: `apidiscovery.k8s.io/${version}`, metadata: {}, items };
}

function responseKind(k: KindDef, kind: string, group?: string, version?: string) {
  if (group !== undefined) return { group, version: version ?? '', kind };
  return CUSTOM_GROUPS.has(k.group) ? { group: k.group, version: k.version, kind } : { group: '', version: '', kind };
}

function aggregatedResource(k: KindDef): object {
  const r: Record<string, unknown> = {
    resource: k.plural,
    responseKind: responseKind(k, k.kind),
    scope: k.namespaced ? 'Namespaced' : 'Cluster',
    singularResource: k.singular,
    verbs: k.verbs,
  };
  if (k.shortNames) r.shortNames = k.shortNames;
  if (k.categories) r.categories = k.categories;
  if (k.subresources) {
    r.subresources = k.subresources.map((s) => ({
      subresource: s.name,
      responseKind: responseKind(k, s.kind, s.group, s.version),
      verbs: s.verbs,
    }));
  }
  return r;
}

export function legacyApiVersions(serverAddress: string): object {
  return {
    kind: 'APIVersions',
    versions: ['v1'],
    serverAddressByClientCIDRs: [{ clientCIDR: '0.0.0.0/0', serverAddress }],
  };
}

export function legacyGroupList(kinds: KindDef[]): object {
  const groups = groupsOf(kinds)
    .filter((g) => g.name !== '')
    .map((g) => {
      const versions = g.versions.map((v) => ({ groupVersion: `${g.name}/${v}`, version: v }));
      return { name: g.name, versions, preferredVersion: versions[0] };
    });
  return { kind: 'APIGroupList', apiVersion: 'v1', groups };
}

/** /api/v1 or /apis/{group}/{version}; undefined when the cluster does not serve that group version. */
export function legacyResourceList(kinds: KindDef[], group: string, version: string): object | undefined {
  const own = kinds.filter((k) => k.group === group && k.version === version);
  if (own.length === 0) return undefined;
  const resources: { name: string; entry: object }[] = [];
  for (const k of own) {
    const r: Record<string, unknown> = {
      name: k.plural,
      singularName: k.singular,
      namespaced: k.namespaced,
      kind: k.kind,
      verbs: k.verbs,
    };
    if (k.shortNames) r.shortNames = k.shortNames;
    if (k.categories) r.categories = k.categories;
    if (k.storageVersionHash) r.storageVersionHash = k.storageVersionHash;
    resources.push({ name: k.plural, entry: r });
    for (const s of k.subresources ?? []) {
      const e: Record<string, unknown> = { name: `${k.plural}/${s.name}`, singularName: '', namespaced: k.namespaced };
      if (s.group !== undefined) {
        e.group = s.group;
        e.version = s.version;
      }
      e.kind = s.kind;
      e.verbs = s.verbs;
      resources.push({ name: e.name as string, entry: e });
    }
  }
  resources.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const doc: Record<string, unknown> = { kind: 'APIResourceList' };
  if (group !== '') doc.apiVersion = 'v1';
  doc.groupVersion = groupVersion(group, version);
  doc.resources = resources.map((r) => r.entry);
  return doc;
}
