// Which cluster the Apply YAML dialog applies to.
import type { ContextReport } from '../../bridge/types';

// The first selected cluster, else the kubeconfig's current context, else the first one known, else none.
export function defaultApplyTarget(selected: readonly string[], report: ContextReport | null): string | null {
  if (selected.length > 0) return selected[0];
  const contexts = report?.contexts ?? [];
  return (contexts.find((context) => context.isCurrent) ?? contexts[0])?.name ?? null;
}

// While the dialog is open the chosen target stays, whatever the user selects elsewhere meanwhile; only a target
// that is no longer among the contexts (or none at all) is chosen anew.
export function keptApplyTarget(
  current: string | null,
  selected: readonly string[],
  report: ContextReport | null,
): string | null {
  const known = report?.contexts.some((context) => context.name === current) ?? false;
  return current !== null && known ? current : defaultApplyTarget(selected, report);
}
