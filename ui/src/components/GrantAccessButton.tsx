import { FolderOpen } from 'lucide-react';
import { chooseKubeFolder } from '../actions/kubeconfigs';
import { useEnvironment } from '../hooks/useEnvironment';
import { useUi } from '../store';

// Lets the program read the .kube folder. On an ordinary desktop it shows only while no context was found; in a
// sandbox it always shows. Nothing is drawn until the environment is known, nor when asking for it failed: without
// the answer there is no folder to offer.
export function GrantAccessButton({ primary = false }: { primary?: boolean }) {
  const environment = useEnvironment();
  const hasContexts = useUi((state) => (state.report?.contexts.length ?? 0) > 0);
  if (!environment || (!environment.sandboxed && hasContexts)) return null;
  return (
    <button className={`btn${primary ? ' primary' : ''}`} onClick={() => void chooseKubeFolder(environment.kubeDir)}>
      <FolderOpen size={14} aria-hidden="true" />
      Grant access to ~/.kube…
    </button>
  );
}
