// What the page asks of the core about the kubeconfig files it reads: saving the record of sources, and access to a
// file or folder the user chose. Each reads the contexts again once the core took the change.
import { api } from '../bridge/api';
import { openDialog } from '../bridge/ipc';
import type { Settings } from '../bridge/types';
import { ui } from '../store';

// Saves the whole record, then reads the contexts again. A refused save is an error toast and no reload: what
// the user chose stays on screen (the caller has shown it already).
export async function saveKubeconfigSettings(settings: Settings): Promise<void> {
  try {
    await api.updateSettings(settings);
  } catch (error) {
    ui().toastError(error);
    return;
  }
  await ui().loadContexts(true);
}

// A chosen kubeconfig file is added to the sources (a folder only grants access); then the contexts are read again.
// False when the core refused it (an error toast says why).
export async function grantAccessAndReload(path: string): Promise<boolean> {
  try {
    await api.grantAccess(path);
  } catch (error) {
    ui().toastError(error);
    return false;
  }
  await ui().loadContexts(true);
  return true;
}

// Asks for the .kube folder, starting in `kubeDir` when it is known, and grants access to the one chosen.
export async function chooseKubeFolder(kubeDir: string | null): Promise<void> {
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

// Asks for a kubeconfig file and adds it to the sources. True once the core took it: it is then in the record as
// added by the user.
export async function chooseKubeconfigFile(): Promise<boolean> {
  try {
    const chosen = await openDialog({ multiple: false, directory: false, title: 'Choose a kubeconfig file' });
    return typeof chosen === 'string' && (await grantAccessAndReload(chosen));
  } catch (error) {
    ui().toastError(error);
    return false;
  }
}
