import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../bridge/fakeBridge';
import type { KindRef, ObjRef } from '../bridge/types';
import { catalogueKinds } from '../catalog/kinds';
import { ui } from '../store';
import { resetUiStore } from '../store/testing';
import { objectLabel, parseReplicas, rowActions, runAction, runRowShortcut, tabActionIds } from './rowActions';

const kind = (name: string) => {
  const entry = catalogueKinds.find((candidate) => candidate.ref.kind === name);
  if (!entry) throw new Error(`no catalogue kind ${name}`);
  return entry.ref;
};
const ref = (kindName: string, extra: Partial<ObjRef> = {}): ObjRef => ({
  context: 'dev-east',
  kind: kind(kindName),
  namespace: kind(kindName).namespaced ? 'default' : undefined,
  name: 'web',
  ...extra,
});
const widgets: KindRef = { group: 'example.io', version: 'v1', kind: 'Widget', plural: 'widgets', namespaced: true };

let bridge: FakeBridge;
// Answers per command; a command without one stays pending.
let answers: Record<string, (call: Call) => void>;
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const toasts = () => ui().toasts.map(({ kind, text }) => `${kind}: ${text}`);
const run = (target: ObjRef, id: string) => {
  const action = rowActions(target).find((entry) => entry.id === id);
  if (!action) throw new Error(`no action ${id}`);
  action.run();
};

beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = {};
  bridge.answer = (call) => answers[call.cmd]?.(call);
  resetUiStore();
});
afterEach(() => {
  delete window.__QM_IPC__;
  vi.unstubAllGlobals();
});

describe('rowActions per kind', () => {
  it.each([
    ['Pod', 'details logs shell yaml events copy delete'],
    ['Node', 'details yaml events cordon uncordon copy delete'],
    ['Deployment', 'details yaml events scale restart copy delete'],
    ['StatefulSet', 'details yaml events scale restart copy delete'],
    ['DaemonSet', 'details yaml events restart copy delete'],
    ['ReplicaSet', 'details yaml events scale copy delete'],
    ['CronJob', 'details yaml events suspend resume copy delete'],
    ['Job', 'details yaml events copy delete'],
    ['ConfigMap', 'details yaml events copy delete'],
  ])('%s offers: %s', (kindName, ids) => {
    expect(
      rowActions(ref(kindName))
        .map((action) => action.id)
        .join(' '),
    ).toBe(ids);
  });

  it.each([
    [undefined, true],
    [[], true],
    [['get', 'list', 'delete'], true],
    [['get', 'list', 'watch'], false],
  ])('a kind with verbs %j offers delete: %s', (verbs, offered) => {
    const target = ref('Pod', { kind: { ...widgets, verbs } });
    expect(rowActions(target).some((action) => action.id === 'delete')).toBe(offered);
  });

  it('labels, shortcuts and the danger flag as menus show them', () => {
    const shown = rowActions(ref('Pod')).map(({ label, shortcut, danger }) => [label, shortcut ?? '', danger]);
    expect(shown).toEqual([
      ['Details', '↵', false],
      ['Logs', 'L', false],
      ['Shell', 'S', false],
      ['Edit YAML', 'E', false],
      ['Events', '', false],
      ['Copy name', 'C', false],
      ['Delete', '⌫', true],
    ]);
    const deployment = rowActions(ref('Deployment'));
    expect(deployment.find((action) => action.id === 'scale')?.label).toBe('Scale…');
    expect(deployment.find((action) => action.id === 'restart')).toMatchObject({
      label: 'Rollout restart',
      shortcut: 'R',
    });
    expect(tabActionIds).toEqual(['details', 'logs', 'shell', 'yaml', 'events']);
  });

  it.each([
    ['details', 'overview'],
    ['logs', 'logs'],
    ['shell', 'shell'],
    ['yaml', 'yaml'],
    ['events', 'events'],
  ])('%s opens the detail panel on the %s tab', (id, tab) => {
    run(ref('Pod'), id);
    expect(ui().detail).toEqual({ ref: ref('Pod'), tab, container: undefined });
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    [ref('Deployment'), 'deployment/web in default'],
    [ref('Node', { name: 'node-1' }), 'node/node-1'],
  ])('objectLabel of %j is %s', (target, label) => {
    expect(objectLabel(target)).toBe(label);
  });
});

describe('runRowShortcut', () => {
  it.each([
    ['Pod', 'l', 'logs'],
    ['Pod', 's', 'shell'],
    ['Pod', 'e', 'yaml'],
    ['Pod', 'y', 'yaml'],
    ['ConfigMap', 'e', 'yaml'],
  ])('%s: key %s opens the %s tab', (kindName, key, tab) => {
    expect(runRowShortcut(ref(kindName), key)).toBe(true);
    expect(ui().detail?.tab).toBe(tab);
  });

  it.each([
    ['Pod', 'L'],
    ['Pod', 'r'],
    ['ConfigMap', 'l'],
    ['Pod', 'x'],
    ['Pod', 'Enter'],
    ['Pod', 'toString'],
  ])('%s: key %s runs nothing', (kindName, key) => {
    expect(runRowShortcut(ref(kindName), key)).toBe(false);
    expect(ui().detail).toBeNull();
    expect(ui().confirm).toBeNull();
  });

  it.each(['Delete', 'Backspace'])('%s asks to delete, unless the kind lacks the verb', (key) => {
    expect(runRowShortcut(ref('Pod'), key)).toBe(true);
    expect(ui().confirm?.title).toBe('Delete pod/web in default?');
    ui().set({ confirm: null });
    expect(runRowShortcut(ref('Pod', { kind: { ...widgets, verbs: ['get'] } }), key)).toBe(false);
    expect(ui().confirm).toBeNull();
  });

  it('r asks to restart a deployment; c copies', () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    expect(runRowShortcut(ref('Deployment'), 'r')).toBe(true);
    expect(ui().confirm?.title).toBe('Restart deployment/web in default?');
    expect(runRowShortcut(ref('Deployment'), 'c')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('web');
  });
});

describe('confirmed actions', () => {
  it('delete names the raw context, is dangerous, calls delete_object unforced and reports it', async () => {
    answers.delete_object = (call) => call.resolve(null);
    run(ref('Pod', { context: 'gke_acme_europe-west1_dev' }), 'delete');
    const request = ui().confirm!;
    expect(request).toMatchObject({
      title: 'Delete pod/web in default?',
      body: 'Context: gke_acme_europe-west1_dev. This cannot be undone.',
      confirmLabel: 'Delete',
      danger: true,
    });
    expect(request.typeToConfirm).toBeUndefined();
    expect(bridge.calls).toEqual([]);
    await request.onConfirm('');
    expect(commands('delete_object').map((call) => call.args)).toEqual([
      { context: 'gke_acme_europe-west1_dev', kind: kind('Pod'), namespace: 'default', name: 'web', force: false },
    ]);
    expect(toasts()).toEqual(['success: Deleted web']);
  });

  it.each([
    ['prod-eu', {}, 'web'],
    ['blue', { blue: 'prod' }, 'web'],
    ['prod-eu', { 'prod-eu': 'none' }, undefined],
    ['staging', {}, undefined],
  ])('on context %s with overrides %j restart and delete need the typed name %s', (context, envs, typed) => {
    resetUiStore({ envs });
    for (const id of ['restart', 'delete']) {
      run(ref('Deployment', { context }), id);
      expect(ui().confirm?.typeToConfirm).toBe(typed);
    }
  });

  it('restart asks without danger and calls rollout_restart', async () => {
    answers.rollout_restart = (call) => call.resolve(null);
    run(ref('StatefulSet'), 'restart');
    const request = ui().confirm!;
    expect(request).toMatchObject({
      body: 'Pods will be replaced with a rolling update.',
      confirmLabel: 'Restart',
      danger: false,
    });
    await request.onConfirm('');
    expect(commands('rollout_restart').map((call) => call.args.name)).toEqual(['web']);
    expect(toasts()).toEqual(['success: Restarted web']);
  });

  it('a failing command shows its text in an error toast, and the handler still resolves', async () => {
    answers.delete_object = (call) => call.reject('deployments.apps "web" is forbidden');
    run(ref('Deployment'), 'delete');
    await expect(ui().confirm!.onConfirm('')).resolves.toBeUndefined();
    expect(toasts()).toEqual(['error: deployments.apps "web" is forbidden']);
  });
});

describe('scale', () => {
  async function askScale(object: 'fail' | unknown, context = 'prod-eu') {
    answers.get_object = (call) => (object === 'fail' ? call.reject('timeout') : call.resolve(object));
    answers.scale = (call) => call.resolve(null);
    run(ref('Deployment', { context }), 'scale');
    expect(ui().confirm).toBeNull(); // nothing shows while the count is read
    await settle();
    return ui().confirm!;
  }

  it.each([
    [{ spec: { replicas: 3 } }, '3'],
    [{ spec: { replicas: 0 } }, '0'],
    [{ spec: {} }, ''],
    [null, ''],
    ['fail', ''],
  ])('read object %j suggests %j', async (object, suggestion) => {
    const request = await askScale(object);
    expect(request).toMatchObject({
      title: 'Scale deployment/web in default',
      body: 'Number of replicas',
      confirmLabel: 'Scale',
      danger: false,
      input: suggestion,
    });
    // Scale never asks for the typed name, even on production.
    expect(request.typeToConfirm).toBeUndefined();
    expect(commands('get_object')[0].args).toEqual({
      context: 'prod-eu',
      kind: kind('Deployment'),
      namespace: 'default',
      name: 'web',
    });
  });

  it.each([
    ['0', 0],
    [' 5 ', 5],
    ['12', 12],
    ['', null],
    ['   ', null],
    ['-1', null],
    ['1.5', null],
    ['two', null],
    ['1e400', null],
  ])('answer %j scales to %j', async (answer, replicas) => {
    const request = await askScale({ spec: { replicas: 2 } });
    await request.onConfirm(answer);
    if (replicas === null) {
      expect(commands('scale')).toEqual([]);
      expect(toasts()).toEqual(['error: Replicas must be a non-negative integer']);
    } else {
      expect(commands('scale').map((call) => call.args)).toEqual([
        { context: 'prod-eu', kind: kind('Deployment'), namespace: 'default', name: 'web', replicas },
      ]);
      expect(toasts()).toEqual([`success: Scaled web to ${replicas}`]);
    }
  });

  it('parseReplicas reads -0 as 0', () => {
    expect(Object.is(parseReplicas('-0'), 0)).toBe(true);
  });
});

describe('immediate actions', () => {
  it.each([
    ['cordon', 'set_cordon', { context: 'dev-east', name: 'node-1', cordon: true }, 'Cordoned node-1'],
    ['uncordon', 'set_cordon', { context: 'dev-east', name: 'node-1', cordon: false }, 'Uncordoned node-1'],
  ])('%s on a node calls %s at once', async (id, cmd, args, text) => {
    answers[cmd] = (call) => call.resolve(null);
    run(ref('Node', { name: 'node-1' }), id);
    expect(ui().confirm).toBeNull();
    await settle();
    expect(commands(cmd).map((call) => call.args)).toEqual([args]);
    expect(toasts()).toEqual([`success: ${text}`]);
  });

  it.each([
    ['suspend', true, 'Suspended nightly'],
    ['resume', false, 'Resumed nightly'],
  ])('%s on a cron job calls suspend_cronjob with %s', async (id, suspend, text) => {
    answers.suspend_cronjob = (call) => call.resolve(null);
    run(ref('CronJob', { name: 'nightly', namespace: 'batch' }), id);
    await settle();
    expect(commands('suspend_cronjob').map((call) => call.args)).toEqual([
      { context: 'dev-east', namespace: 'batch', name: 'nightly', suspend },
    ]);
    expect(toasts()).toEqual([`success: ${text}`]);
  });

  it('cordon that fails reports the failure', async () => {
    answers.set_cordon = (call) => call.reject('nodes "node-1" not found');
    run(ref('Node', { name: 'node-1' }), 'cordon');
    await settle();
    expect(toasts()).toEqual(['error: nodes "node-1" not found']);
  });

  it('runAction never rejects, even when the call throws before it returns', async () => {
    await expect(
      runAction('Done', () => {
        throw new Error('bridge gone');
      }),
    ).resolves.toBeUndefined();
    expect(toasts()).toEqual(['error: bridge gone']);
  });
});

describe('copy name', () => {
  it.each([
    ['a clipboard that takes the text', () => Promise.resolve(), ['info: Copied web']],
    [
      'a clipboard that refuses it',
      () => Promise.reject(new Error('Document is not focused')),
      ['info: Copied web', 'error: Could not copy web: Document is not focused'],
    ],
    [
      'a clipboard that throws',
      () => {
        throw new Error('denied');
      },
      ['info: Copied web', 'error: Could not copy web: denied'],
    ],
  ])('with %s', async (_, writeText, shown) => {
    const spy = vi.fn(writeText);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: spy } });
    run(ref('Pod'), 'copy');
    // The toast does not wait for the clipboard.
    expect(toasts()[0]).toBe('info: Copied web');
    await settle();
    expect(spy).toHaveBeenCalledWith('web');
    expect(toasts()).toEqual(shown);
  });

  it('without a clipboard the failure is reported', () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: undefined });
    run(ref('Pod'), 'copy');
    expect(toasts()).toEqual(['info: Copied web', 'error: Could not copy web: the clipboard is not available']);
  });
});
