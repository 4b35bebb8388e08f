import { afterEach, describe, expect, it } from 'vitest';
import { contextEnvironment, isProduction } from '.';
import { resetUiStore } from './testing';

afterEach(() => resetUiStore());

describe('contextEnvironment and isProduction', () => {
  it.each<{
    description: string;
    envs: Record<string, string>;
    context: string;
    env: string | null;
    production: boolean;
  }>([
    { description: 'a guessed production name', envs: {}, context: 'eu-prod-1', env: 'prod', production: true },
    { description: 'an override to production', envs: { lab: 'prod' }, context: 'lab', env: 'prod', production: true },
    {
      description: 'a production name overridden to none',
      envs: { prod: 'none' },
      context: 'prod',
      env: null,
      production: false,
    },
    { description: 'a staging name', envs: {}, context: 'staging', env: 'stage', production: false },
  ])('$description', ({ envs, context, env, production }) => {
    resetUiStore({ envs });
    expect(contextEnvironment(context)).toBe(env);
    expect(isProduction(context)).toBe(production);
  });
});
