import { describe, expect, it } from 'vitest';
import { environmentOf, guessEnvironment, strongestEnvironment } from './environments';

describe('guessEnvironment', () => {
  it.each([
    ['minikube', 'local'],
    ['docker-desktop', 'local'],
    ['Rancher-Desktop', 'local'],
    ['kind-dev', 'local'],
    ['k3d-prod', 'local'],
    ['kindness', null],
    ['my-localhost-cluster', 'local'],
    ['https://127.0.0.1:6443', 'local'],
    ['app-pre-prod', 'stage'],
    ['MY-STAGING', 'stage'],
    ['team@uat', 'stage'],
    ['eu-prod-1', 'prod'],
    ['gke_proj_zone_prd', 'prod'],
    ['arn:aws:eks:eu-west-1:1:cluster/live', 'prod'],
    ['products', null],
    ['reproduce', null],
    ['test', 'dev'],
    ['sbx.team', 'dev'],
    ['development', 'dev'],
    ['devops', null],
    ['', null],
  ])('%s is %s', (name, environment) => {
    expect(guessEnvironment(name)).toBe(environment);
  });
});

describe('environmentOf', () => {
  it.each<{ description: string; overrides: Record<string, string>; name: string; environment: string | null }>([
    { description: 'no override guesses from the name', overrides: {}, name: 'prod', environment: 'prod' },
    { description: '"none" gives no environment', overrides: { prod: 'none' }, name: 'prod', environment: null },
    {
      description: 'an override wins over the guess',
      overrides: { 'kind-x': 'prod' },
      name: 'kind-x',
      environment: 'prod',
    },
    {
      description: "another context's override plays no part",
      overrides: { other: 'dev' },
      name: 'stage-1',
      environment: 'stage',
    },
  ])('$description', ({ overrides, name, environment }) => {
    expect(environmentOf(overrides, name)).toBe(environment);
  });
});

describe('strongestEnvironment', () => {
  it.each([
    { list: ['dev', 'prod', null], strongest: 'prod' },
    { list: ['local', 'stage'], strongest: 'stage' },
    { list: [null, 'local'], strongest: 'local' },
    { list: [null], strongest: null },
    { list: [], strongest: null },
  ] as const)('$list gives $strongest', ({ list, strongest }) => {
    expect(strongestEnvironment(list)).toBe(strongest);
  });
});
