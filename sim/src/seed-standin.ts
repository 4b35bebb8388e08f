// Stand-in until the realistic object generators land: small, deterministic objects of any kind.

import type { KObject } from './store.js';

export function seedObjects(
  resource: { group: string; plural: string },
  count: number,
  opts: { seed: number; namespaces: string[]; now: Date },
): KObject[] {
  const base = resource.plural.replace(/(ies|ses|s)$/, (m) => (m === 'ies' ? 'y' : m === 'ses' ? 's' : ''));
  const out: KObject[] = [];
  for (let i = 0; i < count; i++) {
    const namespace = opts.namespaces.length > 0 ? opts.namespaces[i % opts.namespaces.length] : undefined;
    const created = new Date(opts.now.getTime() - ((opts.seed * 7919 + i * 104729) % 86_400) * 1000);
    const metadata: KObject = {
      name: `${base}-${opts.seed}-${i}`,
      labels: { app: `app-${i % 5}`, tier: i % 2 === 0 ? 'frontend' : 'backend' },
      creationTimestamp: created.toISOString().replace(/\.\d{3}Z$/, 'Z'),
    };
    if (namespace) metadata.namespace = namespace;
    const obj: KObject = { metadata };
    if (resource.group === '' && resource.plural === 'pods') {
      obj.spec = { nodeName: `node-${i % 3}`, containers: [{ name: 'main', image: 'registry.example/app:1.0' }] };
      obj.status = { phase: i % 7 === 0 ? 'Pending' : 'Running', podIP: `10.244.${i % 250}.${(i >> 8) % 250}` };
    }
    if (resource.group === '' && resource.plural === 'namespaces') obj.status = { phase: 'Active' };
    out.push(obj);
  }
  return out;
}
