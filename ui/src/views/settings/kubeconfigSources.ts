// The settings' view of the kubeconfig sources: the rows of the files read, and a record without one file.
import type { ContextReport, Settings } from '../../bridge/types';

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
