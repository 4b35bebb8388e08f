// The kubeconfig written for the simulated clusters: one cluster entry each and one context per kind of user, or only
// the administrator's token context of each (the demo, where a newcomer is to see each cluster once).

import { writeFileSync } from 'node:fs';
import { RESTRICTED_NAMESPACE } from './auth.js';
import type { Cluster } from './cluster.js';

export interface ContextInfo {
  name: string;
  cluster: string;
  user: string;
  namespace?: string;
}

const b64 = (s: string) => Buffer.from(s).toString('base64');
const q = (s: string) => JSON.stringify(s); // JSON strings are valid YAML scalars

export function contextsOf(c: Cluster, everyUser = true): ContextInfo[] {
  const admin = { name: c.name, cluster: c.name, user: `${c.name}-token` };
  if (!everyUser) return [admin];
  return [
    admin,
    { name: `${c.name}-cert`, cluster: c.name, user: `${c.name}-cert` },
    { name: `${c.name}-basic`, cluster: c.name, user: `${c.name}-basic` },
    { name: `${c.name}-restricted`, cluster: c.name, user: `${c.name}-restricted`, namespace: RESTRICTED_NAMESPACE },
  ];
}

export function writeKubeconfig(path: string, clusters: Cluster[], everyUser = true): ContextInfo[] {
  const lines = ['apiVersion: v1', 'kind: Config', 'preferences: {}', 'clusters:'];
  for (const c of clusters) {
    lines.push(
      `- name: ${q(c.name)}`,
      '  cluster:',
      `    server: ${q(c.server_url)}`,
      `    certificate-authority-data: ${b64(c.ca.cert)}`,
    );
  }
  lines.push('users:');
  for (const c of clusters) {
    lines.push(`- name: ${q(`${c.name}-token`)}`, '  user:', `    token: ${q(c.creds.adminToken)}`);
    lines.push(
      `- name: ${q(`${c.name}-cert`)}`,
      '  user:',
      `    client-certificate-data: ${b64(c.clientCert.cert)}`,
      `    client-key-data: ${b64(c.clientCert.key)}`,
    );
    lines.push(
      `- name: ${q(`${c.name}-basic`)}`,
      '  user:',
      `    username: ${q(c.creds.basicUser)}`,
      `    password: ${q(c.creds.basicPassword)}`,
    );
    lines.push(`- name: ${q(`${c.name}-restricted`)}`, '  user:', `    token: ${q(c.creds.restrictedToken)}`);
  }
  lines.push('contexts:');
  const contexts = clusters.flatMap((c) => contextsOf(c, everyUser));
  for (const ctx of contexts) {
    lines.push(`- name: ${q(ctx.name)}`, '  context:', `    cluster: ${q(ctx.cluster)}`, `    user: ${q(ctx.user)}`);
    if (ctx.namespace) lines.push(`    namespace: ${q(ctx.namespace)}`);
  }
  lines.push(`current-context: ${q(clusters[0]?.name ?? '')}`, '');
  writeFileSync(path, lines.join('\n'), { mode: 0o600 });
  return contexts;
}
