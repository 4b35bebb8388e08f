// The environment of a cluster (production, staging, development, local), guessed from its context name unless
// the user overrides it.

export type Environment = 'prod' | 'stage' | 'dev' | 'local';
// An override: one of the four, or "none" for no environment at all.
export type EnvironmentOverride = Environment | 'none';

export const environments: readonly Environment[] = ['prod', 'stage', 'dev', 'local'];

export const environmentTags: Record<Environment, string> = {
  prod: 'PROD',
  stage: 'STAGE',
  dev: 'DEV',
  local: 'LOCAL',
};

export const environmentNames: Record<Environment, string> = {
  prod: 'Production',
  stage: 'Staging',
  dev: 'Development',
  local: 'Local',
};

const localNames = new Set([
  'minikube',
  'docker-desktop',
  'docker-for-desktop',
  'rancher-desktop',
  'orbstack',
  'colima',
]);

const tokenRules: [Environment, string[]][] = [
  ['stage', ['stage', 'staging', 'stg', 'uat', 'qa', 'pre-prod', 'preprod']],
  ['prod', ['prod', 'prd', 'production', 'live']],
  ['dev', ['dev', 'develop', 'development', 'test', 'testing', 'sandbox', 'sbx']],
];

const separators = new Set(['-', '_', '.', ':', '/', '@']);

// Whether `token` stands in `name` between separators (or the name's ends).
function hasToken(name: string, token: string): boolean {
  for (let at = name.indexOf(token); at >= 0; at = name.indexOf(token, at + 1)) {
    const before = at === 0 || separators.has(name[at - 1]);
    const end = at + token.length;
    const after = end === name.length || separators.has(name[end]);
    if (before && after) return true;
  }
  return false;
}

function isLocalName(name: string): boolean {
  return (
    localNames.has(name) ||
    name.startsWith('kind-') ||
    name.startsWith('k3d-') ||
    name.includes('localhost') ||
    name.includes('127.0.0.1')
  );
}

export function guessEnvironment(contextName: string): Environment | null {
  const name = contextName.toLowerCase();
  if (isLocalName(name)) return 'local';
  for (const [environment, list] of tokenRules) {
    if (list.some((token) => hasToken(name, token))) return environment;
  }
  return null;
}

export function environmentOf(overrides: Readonly<Record<string, string>>, contextName: string): Environment | null {
  const override = overrides[contextName];
  if (override === undefined) return guessEnvironment(contextName);
  return (environments as readonly string[]).includes(override) ? (override as Environment) : null;
}

// The first of prod, stage, dev, local that occurs.
export function strongestEnvironment(list: readonly (Environment | null)[]): Environment | null {
  return environments.find((environment) => list.includes(environment)) ?? null;
}
