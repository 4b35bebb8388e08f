import { describe, expect, it } from 'vitest';
import type { KindRef } from '../bridge/types';
import {
  catalogueKinds,
  defaultKind,
  groupCustomKinds,
  isRestartable,
  isScalable,
  kindCatalogue,
  kindKey,
  kindLabel,
} from './kinds';

const kind = (group: string, name: string, namespaced = true): KindRef => ({
  group,
  version: 'v1',
  kind: name,
  plural: `${name.toLowerCase()}s`,
  namespaced,
});

describe('kind catalogue', () => {
  it('has 27 kinds in five groups, Pods first', () => {
    expect(kindCatalogue.map((g) => [g.name, g.kinds.length])).toEqual([
      ['Workloads', 7],
      ['Network', 4],
      ['Config', 4],
      ['Storage', 3],
      ['Cluster', 9],
    ]);
    expect(catalogueKinds).toHaveLength(27);
    expect(defaultKind).toEqual({ group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true });
  });

  it('keys are unique and cluster-scoped kinds are exactly the seven of the table', () => {
    expect(new Set(catalogueKinds.map((e) => kindKey(e.ref))).size).toBe(27);
    expect(catalogueKinds.filter((e) => !e.ref.namespaced).map((e) => e.label)).toEqual([
      'PV',
      'Storage Classes',
      'Nodes',
      'Namespaces',
      'Cluster Roles',
      'Cluster Role Bindings',
      'CRDs',
    ]);
  });

  it.each([
    { description: 'core Pod', ref: kind('', 'Pod'), key: '/Pod', label: 'Pods' },
    {
      description: 'HPA in version v2',
      ref: { ...kind('autoscaling', 'HorizontalPodAutoscaler'), version: 'v2' },
      key: 'autoscaling/HorizontalPodAutoscaler',
      label: 'HPA',
    },
    {
      description: 'another version of a catalogue kind',
      ref: { ...kind('apps', 'Deployment'), version: 'v1beta2' },
      key: 'apps/Deployment',
      label: 'Deployments',
    },
    {
      description: 'a custom kind keeps its kind text',
      ref: kind('cert-manager.io', 'Certificate'),
      key: 'cert-manager.io/Certificate',
      label: 'Certificate',
    },
    {
      description: 'the same kind name in another group is another kind',
      ref: kind('example.com', 'Pod'),
      key: 'example.com/Pod',
      label: 'Pod',
    },
  ])('key and label of $description', ({ ref, key, label }) => {
    expect(kindKey(ref)).toBe(key);
    expect(kindLabel(ref)).toBe(label);
  });

  it.each([
    { ref: kind('apps', 'Deployment'), scalable: true, restartable: true },
    { ref: kind('apps', 'StatefulSet'), scalable: true, restartable: true },
    { ref: kind('apps', 'ReplicaSet'), scalable: true, restartable: false },
    { ref: kind('apps', 'DaemonSet'), scalable: false, restartable: true },
    { ref: kind('example.com', 'Deployment'), scalable: false, restartable: false },
    { ref: kind('batch', 'Job'), scalable: false, restartable: false },
  ])('$ref.group/$ref.kind: scalable $scalable, restartable $restartable', ({ ref, scalable, restartable }) => {
    expect(isScalable(ref)).toBe(scalable);
    expect(isRestartable(ref)).toBe(restartable);
  });
});

describe('groupCustomKinds', () => {
  it('keeps only custom groups, in discovery order within a group, groups sorted by name', () => {
    const discovered = [
      kind('cert-manager.io', 'Issuer'),
      kind('metrics.k8s.io', 'PodMetrics'),
      kind('apps', 'ControllerRevision'),
      kind('argoproj.io', 'Workflow'),
      kind('', 'Pod'),
      kind('', 'LimitRange'),
      kind('cert-manager.io', 'Certificate'),
      kind('batch', 'Job'),
      kind('policy', 'Eviction'),
      kind('autoscaling', 'VerticalPodAutoscaler'),
      kind('example.com', 'Widget'),
      kind('networking.k8s.io', 'IngressClass'),
    ];
    expect(groupCustomKinds(discovered).map((g) => [g.group, g.kinds.map((k) => k.kind)])).toEqual([
      ['argoproj.io', ['Workflow']],
      ['cert-manager.io', ['Issuer', 'Certificate']],
      ['example.com', ['Widget']],
    ]);
  });

  it('gives no groups for a cluster with only built-in kinds', () => {
    expect(groupCustomKinds(catalogueKinds.map((e) => e.ref))).toEqual([]);
  });
});
