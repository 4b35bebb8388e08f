// Which palette items a query shows, best first.
import { fuzzyScore } from '../../catalog/fuzzy';
import type { PaletteItem } from './paletteItems';

export const paletteLimit = 200;

// The best of: the label, the keywords (one lower), the group and label together (two lower); -1 or less: no match.
export function paletteScore(query: string, item: Pick<PaletteItem, 'group' | 'label' | 'keywords'>): number {
  return Math.max(
    fuzzyScore(query, item.label),
    fuzzyScore(query, item.keywords ?? '') - 1,
    fuzzyScore(query, `${item.group} ${item.label}`) - 2,
  );
}

// An empty query shows the items in build order; otherwise the matches by score, equal scores in build order.
export function shownItems(items: readonly PaletteItem[], query: string): PaletteItem[] {
  const q = query.trim().toLowerCase();
  if (q === '') return items.slice(0, paletteLimit);
  return items
    .map((item) => ({ item, score: paletteScore(q, item) }))
    .filter(({ score }) => score >= 0)
    .sort((a, b) => b.score - a.score)
    .slice(0, paletteLimit)
    .map(({ item }) => item);
}
