// The bodies of the panel's tabs. The overview and the YAML editor are this folder's; the other tabs' bodies come
// from their own view folders, each exporting `detailTabs` from a module `views/<name>/detailTabs.ts(x)`, found
// here by itself as the frame finds its slots. A tab whose body nobody provides shows an empty body.
import { lazy, type ComponentType } from 'react';
import type { DetailTabsModule, TabBodies, TabBodyProps } from '../../frame/slots';
import type { DetailTab } from '../../store/state';
import { ObjectOverviewTab } from './ObjectOverviewTab';

// The editor chunk is loaded the first time the YAML tab (or the Apply YAML dialog) is shown.
const YamlEditor = lazy(() => import('../yaml/editorChunk').then((chunk) => ({ default: chunk.YamlEditor })));

// Two providers of one tab are a mistake that must not pass silently.
export function joinTabBodies(own: TabBodies, modules: Record<string, DetailTabsModule>): TabBodies {
  const joined: TabBodies = { ...own };
  for (const [path, module] of Object.entries(modules).sort(([a], [b]) => a.localeCompare(b))) {
    for (const [tab, body] of Object.entries(module.detailTabs ?? {}) as [DetailTab, ComponentType<TabBodyProps>][]) {
      if (joined[tab]) throw new Error(`${path} provides the "${tab}" tab, which already has a body`);
      joined[tab] = body;
    }
  }
  return joined;
}

export const tabBodies = joinTabBodies(
  { overview: ObjectOverviewTab, yaml: YamlEditor },
  import.meta.glob<DetailTabsModule>('../*/detailTabs.{ts,tsx}', { eager: true }),
);
