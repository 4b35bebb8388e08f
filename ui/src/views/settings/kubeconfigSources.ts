// What the settings do with the kubeconfig sources: the rows of the files read, and saving a changed record.
import { api } from '../../bridge/api';
import type { ContextReport, Settings } from '../../bridge/types';
import { ui } from '../../store';

export interface SourceRow {
  path: string;
  // Added by the user, and so removable here; the others were found by the scan or the usual places.
  added: boolean;
}

// One row per file read successfully; a file that failed to parse has only its error line.
export function sourceRows(report: ContextReport | null, settings: Settings): SourceRow[] {
  return (report?.files ?? []).map((path) => ({ path, added: settings.extraKubeconfigs.includes(path) }));
}

export const withoutFile = (settings: Settings, path: string): Settings => ({
  ...settings,
  extraKubeconfigs: settings.extraKubeconfigs.filter((entry) => entry !== path),
});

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
