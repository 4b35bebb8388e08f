import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../../bridge/fakeBridge';
import type { ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { buildPaletteItems, type PaletteAction } from './paletteItems';
import { kind, report } from './paletteFixtures';
import { paletteLimit, shownItems } from './ranking';

const pod: ObjRef = { context: 'dev', kind: kind('', 'Pod', 'pods'), namespace: 'web', name: 'web-0' };
const actions = (ref: ObjRef): PaletteAction[] => [
  { id: 'logs', label: 'Logs', shortcut: 'L', run: () => ui().openDetail(ref, 'logs') },
  { id: 'yaml', label: 'Edit YAML', shortcut: 'E', run: () => ui().openDetail(ref, 'yaml') },
];
const build = () => buildPaletteItems(ui(), actions);
const ids = (query = '') => shownItems(build(), query).map((item) => item.id);

beforeEach(() => {
  new FakeBridge().install().answer = (call) => call.resolve([]);
  resetUiStore({
    report: report('dev', 'gke_proj_eu_prod-1', 'stage'),
    view: 'resources',
    contexts: ['dev', 'stage'],
    selectedRef: pod,
    namespaces: { dev: ['web', 'kube-system', 'Zeta'], stage: ['web', 'argo'], 'gke_proj_eu_prod-1': ['hidden'] },
    discovered: {
      dev: [kind('', 'Pod', 'pods'), kind('example.com', 'Widget', 'widgets')],
      stage: [kind('other.io', 'Gadget', 'gadgets')],
    },
  });
});

describe("the palette's items", () => {
  it('come in build order: actions, kinds, discovered kinds, clusters, namespaces, commands', () => {
    const all = build();
    expect(all.slice(0, 2).map(({ id, group, label, hint }) => [id, group, label, hint])).toEqual([
      ['act-logs', 'Action · web-0', 'Logs', 'L'],
      ['act-yaml', 'Action · web-0', 'Edit YAML', 'E'],
    ]);
    expect(all[2]).toMatchObject({ id: 'kind-Pods', group: 'Resource', label: 'Pods', hint: 'po', keywords: 'po pod' });
    const rest = all.slice(2 + 27).map((item) => item.id);
    expect(rest).toEqual([
      'crd-example.com-widgets',
      'ctx-dev',
      'ctx-gke_proj_eu_prod-1',
      'ctx-add-gke_proj_eu_prod-1',
      'ctx-stage',
      'ns-all',
      'ns-Zeta',
      'ns-argo',
      'ns-kube-system',
      'ns-web',
      'go-overview',
      'apply',
      'settings',
      'help',
      'reload',
      'probe',
      'failing',
    ]);
    const byId = new Map(all.map((item) => [item.id, item]));
    expect(byId.get('crd-example.com-widgets')).toMatchObject({
      label: 'Widget',
      hint: 'example.com',
      keywords: 'widgets example.com',
    });
    expect(byId.get('ctx-gke_proj_eu_prod-1')).toMatchObject({ label: 'prod-1', hint: 'gke_proj_eu_prod-1' });
    expect(byId.get('ctx-dev')?.hint).toBeUndefined();
    expect(byId.get('ctx-add-gke_proj_eu_prod-1')).toMatchObject({
      group: 'Add cluster to view',
      label: 'prod-1',
      keywords: 'add gke_proj_eu_prod-1',
    });
  });

  it('on the overview offer no actions, no clusters to add and no namespaces', () => {
    ui().set({ view: 'overview' });
    const groups = new Set(build().map((item) => item.group));
    expect([...groups]).toEqual(['Resource', 'Cluster', 'Go to', 'Command']);
  });

  it.each([
    { description: 'a kind', id: 'kind-Deployments', check: () => expect(ui().kind.kind).toBe('Deployment') },
    {
      description: 'a discovered kind',
      id: 'crd-example.com-widgets',
      check: () => expect(ui().kind.plural).toBe('widgets'),
    },
    { description: 'an action', id: 'act-logs', check: () => expect(ui().detail).toMatchObject({ tab: 'logs' }) },
    { description: 'a cluster alone', id: 'ctx-stage', check: () => expect(ui().contexts).toEqual(['stage']) },
    {
      description: 'a cluster added',
      id: 'ctx-add-gke_proj_eu_prod-1',
      check: () => expect(ui().contexts).toEqual(['dev', 'stage', 'gke_proj_eu_prod-1']),
    },
    { description: 'a namespace', id: 'ns-argo', check: () => expect(ui().namespace).toBe('argo') },
    { description: 'all namespaces', id: 'ns-all', check: () => expect(ui().namespace).toBe('') },
    { description: 'the overview', id: 'go-overview', check: () => expect(ui().view).toBe('overview') },
    { description: 'Apply YAML', id: 'apply', check: () => expect(ui().applyOpen).toBe(true) },
    { description: 'the settings', id: 'settings', check: () => expect(ui().settingsOpen).toBe(true) },
    { description: 'the help', id: 'help', check: () => expect(ui().helpOpen).toBe(true) },
    { description: 'the failing filter', id: 'failing', check: () => expect(ui().filter).toBe('status:bad') },
  ])('close the palette, then perform $description', ({ id, check }) => {
    ui().set({ paletteOpen: true, namespace: 'web' });
    build()
      .find((item) => item.id === id)!
      .run();
    expect(ui().paletteOpen).toBe(false);
    check();
  });
});

describe("the palette's ranking", () => {
  it.each([
    {
      description: 'po ranks Pods over Pod Disruption Budgets',
      query: 'po',
      first: ['kind-Pods', 'kind-Pod Disruption Budgets'],
    },
    { description: 'ns kube finds the namespace by its keywords', query: 'ns kube', first: ['ns-kube-system'] },
    // "argo" holds "go" in its label (two in: 1000 - 2 - 0.04); the group match is lowered by two (1000 - 0.14 - 2).
    {
      description: 'go finds the overview by its group, after a label that holds it',
      query: 'go',
      first: ['ns-argo', 'go-overview'],
    },
    { description: 'white space and case do not matter', query: '  PO ', first: ['kind-Pods'] },
    { description: 'an alias finds its kind', query: 'sts', first: ['kind-StatefulSets'] },
    { description: 'a full context name finds its short name', query: 'gke_proj', first: ['ctx-gke_proj_eu_prod-1'] },
  ])('$description', ({ query, first }) => {
    expect(ids(query).slice(0, first.length)).toEqual(first);
  });

  it('shows a letters-in-order match far below the prefix matches', () => {
    const shown = ids('po');
    expect(shown.indexOf('kind-Deployments')).toBeGreaterThan(shown.indexOf('kind-Pod Disruption Budgets') + 3);
  });

  it('a query that matches nothing shows nothing', () => {
    expect(ids('qqzzx')).toEqual([]);
  });

  it('shows at most the 200 best, equal scores in build order', () => {
    const many = Array.from({ length: 300 }, (_, i) => `ns-${String(i).padStart(3, '0')}`);
    ui().set({ namespaces: { dev: many.map((id) => id.slice(3)) } });
    const empty = shownItems(build(), '');
    expect(empty).toHaveLength(paletteLimit);
    expect(empty.map((item) => item.id)).toEqual(
      build()
        .slice(0, paletteLimit)
        .map((item) => item.id),
    );
    // Every namespace's keywords ("ns 000", "ns all") hold the query at their start, equally well.
    expect(ids('ns')).toEqual(['ns-all', ...many.slice(0, paletteLimit - 1)]);
  });
});
