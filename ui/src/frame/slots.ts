// Where views and dialogs join the frame. Each view folder may hold a module `views/<name>/slots.ts(x)` that
// exports `slots` (components for named places of the frame) and `startup` (tasks the frame starts on mount); the
// frame finds them by itself, so adding a view edits no shared file. A place with no component stays empty.
import type { ComponentType } from 'react';
import type { ObjRef } from '../bridge/types';
import type { DetailTab } from '../store/state';

// The main area's two views, the detail panel, and the overlays in the order they are drawn.
export type Place =
  | 'overview'
  | 'resources'
  | 'detail'
  | 'palette'
  | 'settings'
  | 'about'
  | 'whatsNew'
  | 'applyYaml'
  | 'help'
  | 'updateBanner';

// Overlays drawn before the confirmation dialog, and after it (the toasts come last of all).
export const overlaysBeforeConfirm: readonly Place[] = ['palette'];
export const overlaysAfterConfirm: readonly Place[] = [
  'settings',
  'about',
  'whatsNew',
  'applyYaml',
  'help',
  'updateBanner',
];

// Tasks started on mount, in this order, before the frame's own; each may return its stop.
export type StartupName = 'updateCheck' | 'usageSampler' | 'releaseNotes';
export const startupOrder: readonly StartupName[] = ['updateCheck', 'usageSampler', 'releaseNotes'];

export interface ViewModule {
  slots?: Partial<Record<Place, ComponentType>>;
  startup?: Partial<Record<StartupName, () => (() => void) | void>>;
}

export interface Registry {
  components: Partial<Record<Place, ComponentType>>;
  startup: Partial<Record<StartupName, () => (() => void) | void>>;
}

// The detail panel's tabs join it the same way: a view folder may hold a module `views/<name>/detailTabs.ts(x)`
// that exports `detailTabs`, the bodies of the tabs it provides; the panel finds them by itself.
export interface TabBodyProps {
  objRef: ObjRef;
  // The container the Logs and Shell tabs start on.
  initialContainer?: string;
}

export type TabBodies = Partial<Record<DetailTab, ComponentType<TabBodyProps>>>;

export interface DetailTabsModule {
  detailTabs?: TabBodies;
}

// Joins the modules' entries; two modules claiming one place is a mistake that must not pass silently.
export function joinModules(modules: Record<string, ViewModule>): Registry {
  const registry: Registry = { components: {}, startup: {} };
  const owners = new Map<string, string>();
  for (const [path, module] of Object.entries(modules).sort(([a], [b]) => a.localeCompare(b))) {
    for (const [kind, entries] of [
      ['components', module.slots],
      ['startup', module.startup],
    ] as const) {
      for (const [name, value] of Object.entries(entries ?? {})) {
        const owner = owners.get(`${kind}:${name}`);
        if (owner) throw new Error(`${path} and ${owner} both fill "${name}"`);
        owners.set(`${kind}:${name}`, path);
        (registry[kind] as Record<string, unknown>)[name] = value;
      }
    }
  }
  return registry;
}

export const registry = joinModules(import.meta.glob<ViewModule>('../views/*/slots.{ts,tsx}', { eager: true }));
