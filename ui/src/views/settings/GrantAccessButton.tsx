import { FolderOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api } from '../../bridge/api';
import { openDialog } from '../../bridge/ipc';
import type { EnvironmentInfo } from '../../bridge/types';
import { ui, useUi } from '../../store';
import { grantAccessAndReload } from './kubeconfigSources';

async function chooseFolder(kubeDir: string | null) {
  try {
    const chosen = await openDialog({
      directory: true,
      defaultPath: kubeDir ?? undefined,
      title: 'Grant access to your .kube folder',
    });
    if (typeof chosen === 'string') await grantAccessAndReload(chosen);
  } catch (error) {
    ui().toastError(error);
  }
}

// Lets the program read the .kube folder. On an ordinary desktop it shows only while no context was found; in a
// sandbox it always shows. Nothing is drawn until the environment is known, nor when asking for it failed.
export function GrantAccessButton({ primary = false }: { primary?: boolean }) {
  const [environment, setEnvironment] = useState<EnvironmentInfo | null>(null);
  const hasContexts = useUi((state) => (state.report?.contexts.length ?? 0) > 0);
  useEffect(() => {
    let live = true;
    api.environment().then(
      (answer) => live && setEnvironment(answer),
      () => {}, // the button stays hidden: without the answer there is no folder to offer
    );
    return () => {
      live = false;
    };
  }, []);
  if (!environment || (!environment.sandboxed && hasContexts)) return null;
  return (
    <button className={`btn${primary ? ' primary' : ''}`} onClick={() => void chooseFolder(environment.kubeDir)}>
      <FolderOpen size={14} aria-hidden="true" />
      Grant access to ~/.kube…
    </button>
  );
}
