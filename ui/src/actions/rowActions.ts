// What can be done with one object, wherever the page offers it (the table's menu and keys, the palette, the
// detail panel's menu): open it on a tab, or change it in the cluster, asking first where the change is disruptive
// and reporting the outcome in a toast.
import { api } from '../bridge/api';
import { errorText } from '../bridge/ipc';
import type { ObjRef } from '../bridge/types';
import { isRestartable, isScalable } from '../catalog/kinds';
import { isProduction, ui } from '../store';
import type { DetailTab } from '../store/state';

export interface RowAction {
  id: string;
  label: string;
  shortcut?: string;
  danger: boolean;
  run: () => void;
}

// The actions that only open the detail panel on one of its tabs; the panel's own menu leaves them out.
export const tabActionIds: readonly string[] = ['details', 'logs', 'shell', 'yaml', 'events'];

const isCore = (ref: ObjRef, kind: string) => ref.kind.group === '' && ref.kind.kind === kind;

// deployment/web in default
export function objectLabel(ref: ObjRef): string {
  const base = `${ref.kind.kind.toLowerCase()}/${ref.name}`;
  return ref.namespace ? `${base} in ${ref.namespace}` : base;
}

// Awaits a command and reports it: a success toast with the given text, or an error toast with the failure's text.
// It never rejects, so a confirmation dialog awaiting it always closes.
export async function runAction(success: string, call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
    ui().toast(success, 'success');
  } catch (error) {
    ui().toastError(error);
  }
}

export interface ConfirmSpec {
  title: string;
  body: string;
  confirmLabel: string;
  danger: boolean;
  onConfirm: () => unknown;
}

// Asks before a disruptive change; on a production cluster only the object's name typed exactly confirms it.
export function confirmAction(ref: ObjRef, spec: ConfirmSpec): void {
  ui().ask({
    title: spec.title,
    body: spec.body,
    confirmLabel: spec.confirmLabel,
    danger: spec.danger,
    onConfirm: spec.onConfirm,
    ...(isProduction(ref.context) ? { typeToConfirm: ref.name } : {}),
  });
}

const invalidReplicas = 'Replicas must be a non-negative integer';

// A whole number of at least 0, white space around it ignored; anything else is no answer.
export function parseReplicas(answer: string): number | null {
  const text = answer.trim();
  if (text === '') return null;
  const value = Number(text);
  return Number.isSafeInteger(value) && value >= 0 ? Math.abs(value) : null;
}

function currentReplicas(object: unknown): string {
  const spec = (object as { spec?: { replicas?: unknown } } | null)?.spec;
  return typeof spec?.replicas === 'number' ? String(spec.replicas) : '';
}

async function scale(ref: ObjRef): Promise<void> {
  // The question waits for the current count; a failed read only leaves the answer empty.
  const suggestion = await api.getObject(ref).then(currentReplicas, () => '');
  ui().ask({
    title: `Scale ${objectLabel(ref)}`,
    body: 'Number of replicas',
    confirmLabel: 'Scale',
    danger: false,
    input: suggestion,
    onConfirm: (answer) => {
      const replicas = parseReplicas(answer);
      if (replicas === null) {
        ui().toast(invalidReplicas, 'error');
        return;
      }
      return runAction(`Scaled ${ref.name} to ${replicas}`, () => api.scale(ref, replicas));
    },
  });
}

function restart(ref: ObjRef): void {
  confirmAction(ref, {
    title: `Restart ${objectLabel(ref)}?`,
    body: 'Pods will be replaced with a rolling update.',
    confirmLabel: 'Restart',
    danger: false,
    onConfirm: () => runAction(`Restarted ${ref.name}`, () => api.rolloutRestart(ref)),
  });
}

function remove(ref: ObjRef): void {
  confirmAction(ref, {
    title: `Delete ${objectLabel(ref)}?`,
    body: `Context: ${ref.context}. This cannot be undone.`,
    confirmLabel: 'Delete',
    danger: true,
    onConfirm: () => runAction(`Deleted ${ref.name}`, () => api.deleteObject(ref, false)),
  });
}

// The toast says "Copied" at once; a clipboard that refuses the text is reported as soon as it does.
function copyName(ref: ObjRef): void {
  const failed = (error: unknown) => ui().toast(`Could not copy ${ref.name}: ${errorText(error)}`, 'error');
  ui().toast(`Copied ${ref.name}`, 'info');
  try {
    const clipboard = navigator.clipboard;
    if (!clipboard) throw new Error('the clipboard is not available');
    clipboard.writeText(ref.name).catch(failed);
  } catch (error) {
    failed(error);
  }
}

const offersDelete = (ref: ObjRef) => !ref.kind.verbs?.length || ref.kind.verbs.includes('delete');

export function rowActions(ref: ObjRef): RowAction[] {
  const open = (tab: DetailTab) => () => ui().openDetail(ref, tab);
  const namespace = ref.namespace ?? '';
  const isPod = isCore(ref, 'Pod');
  const isNode = isCore(ref, 'Node');
  const isCronJob = ref.kind.group === 'batch' && ref.kind.kind === 'CronJob';
  const entries: (RowAction | false)[] = [
    { id: 'details', label: 'Details', shortcut: '↵', danger: false, run: open('overview') },
    isPod && { id: 'logs', label: 'Logs', shortcut: 'L', danger: false, run: open('logs') },
    isPod && { id: 'shell', label: 'Shell', shortcut: 'S', danger: false, run: open('shell') },
    { id: 'yaml', label: 'Edit YAML', shortcut: 'E', danger: false, run: open('yaml') },
    { id: 'events', label: 'Events', danger: false, run: open('events') },
    isScalable(ref.kind) && { id: 'scale', label: 'Scale…', danger: false, run: () => void scale(ref) },
    isRestartable(ref.kind) && {
      id: 'restart',
      label: 'Rollout restart',
      shortcut: 'R',
      danger: false,
      run: () => restart(ref),
    },
    isNode && {
      id: 'cordon',
      label: 'Cordon',
      danger: false,
      run: () => void runAction(`Cordoned ${ref.name}`, () => api.setCordon(ref.context, ref.name, true)),
    },
    isNode && {
      id: 'uncordon',
      label: 'Uncordon',
      danger: false,
      run: () => void runAction(`Uncordoned ${ref.name}`, () => api.setCordon(ref.context, ref.name, false)),
    },
    isCronJob && {
      id: 'suspend',
      label: 'Suspend',
      danger: false,
      run: () =>
        void runAction(`Suspended ${ref.name}`, () => api.suspendCronjob(ref.context, namespace, ref.name, true)),
    },
    isCronJob && {
      id: 'resume',
      label: 'Resume',
      danger: false,
      run: () =>
        void runAction(`Resumed ${ref.name}`, () => api.suspendCronjob(ref.context, namespace, ref.name, false)),
    },
    { id: 'copy', label: 'Copy name', shortcut: 'C', danger: false, run: () => copyName(ref) },
    offersDelete(ref) && { id: 'delete', label: 'Delete', shortcut: '⌫', danger: true, run: () => remove(ref) },
  ];
  return entries.filter((entry): entry is RowAction => entry !== false);
}

// Single keys, compared exactly: a shifted letter is another key.
const shortcutKeys: Readonly<Record<string, string>> = {
  l: 'logs',
  s: 'shell',
  e: 'yaml',
  y: 'yaml',
  r: 'restart',
  c: 'copy',
  Delete: 'delete',
  Backspace: 'delete',
};

// Runs the action bound to `key` when the object offers it; says whether one ran.
export function runRowShortcut(ref: ObjRef, key: string): boolean {
  const id = Object.hasOwn(shortcutKeys, key) ? shortcutKeys[key] : undefined;
  const action = id === undefined ? undefined : rowActions(ref).find((entry) => entry.id === id);
  if (!action) return false;
  action.run();
  return true;
}
