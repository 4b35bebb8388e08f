// Short names of clusters, and their order and numbering in the sidebar and the overview.
import type { ContextRecord, ContextReport } from '../bridge/types';

export function displayName(contextName: string): string {
  if (contextName.startsWith('gke_')) return contextName.split('_').at(-1) as string;
  if (contextName.startsWith('arn:aws:eks:')) return contextName.split('/').at(-1) as string;
  return contextName;
}

// Starred contexts first, then by name in the locale's collation order.
export function sortContexts(contexts: readonly ContextRecord[], favorites: readonly string[]): ContextRecord[] {
  const starred = new Set(favorites);
  return [...contexts].sort((a, b) => {
    const star = Number(starred.has(b.name)) - Number(starred.has(a.name));
    return star !== 0 ? star : a.name.localeCompare(b.name);
  });
}

// The clusters that Mod+1 to Mod+9 open: the starred ones when there are any, else all, in sidebar order, at most
// nine. The n-th name has the number n.
export function numberedContexts(report: ContextReport | null, favorites: readonly string[]): string[] {
  if (!report) return [];
  const names = sortContexts(report.contexts, favorites).map((context) => context.name);
  const starred = names.filter((name) => favorites.includes(name));
  return (starred.length > 0 ? starred : names).slice(0, 9);
}
