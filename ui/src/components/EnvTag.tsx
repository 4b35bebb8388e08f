import { Lock } from 'lucide-react';
import { environmentNames, environmentTags, type Environment } from '../catalog/environments';

// The tag of a cluster's environment; nothing for a cluster without one.
export function EnvTag({ env, full = false }: { env: Environment | null; full?: boolean }) {
  if (!env) return null;
  const name = environmentNames[env];
  return (
    <span className={`env-tag env-${env}${full ? ' full' : ''}`} title={name}>
      {env === 'prod' && <Lock size={10} strokeWidth={2.6} aria-hidden="true" />}
      {full ? name.toUpperCase() : environmentTags[env]}
    </span>
  );
}
