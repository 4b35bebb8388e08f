import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ContextReport, ForwardRecord, Settings } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { automaticLabel } from './EnvironmentsSection';
import { SettingsDialog } from './SettingsDialog';

const report = (files: string[], errors: string[] = [], ...names: string[]): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: null,
    source: files[0],
    isCurrent: false,
  })),
  files,
  errors,
});
const forward = (id: number, remotePort: number): ForwardRecord => ({
  id,
  context: 'gke_p_z_web',
  namespace: 'shop',
  target: `svc/api-${id}`,
  remotePort,
  localPort: 40000 + id,
});

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
let stored: Settings;
beforeEach(() => {
  bridge = new FakeBridge().install();
  stored = { extraKubeconfigs: ['/home/u/extra.yaml', '/home/u/broken.yaml'], scanKubeDir: true, bookmarks: {} };
  answers = {
    get_settings: (call) => call.resolve(structuredClone(stored)),
    environment: (call) => call.resolve({ sandboxed: false, kubeDir: '/home/u/.kube' }),
    update_settings: (call) => call.resolve(report([])),
    reload_contexts: (call) => call.resolve(report(['/home/u/.kube/config'], [], 'dev')),
    grant_access: (call) => call.resolve(report([])),
    stream_stop: (call) => call.resolve(null),
    'plugin:opener|open_url': (call) => call.resolve(null),
  };
  bridge.answer = (call) => answers[call.cmd]?.(call);
  resetUiStore({
    settingsOpen: true,
    report: report(
      ['/home/u/.kube/config', '/home/u/extra.yaml'],
      ['/home/u/broken.yaml: not a kubeconfig'],
      'dev',
      'prod-eu',
    ),
  });
});
afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const nav = (label: string) =>
  within(screen.getByRole('navigation', { name: 'Settings sections' })).getByRole('button', { name: label });
async function openSection(label: string) {
  render(<SettingsDialog />);
  fireEvent.click(nav(label));
  await settle();
}
const rowTitles = () =>
  [...document.querySelectorAll('.set-row')].map((row) => [
    row.querySelector('.set-title')?.textContent,
    row.querySelector('.set-desc')?.textContent ?? null,
  ]);

describe('SettingsDialog', () => {
  it('opens on General, keeps the last section across closing and reopening, and closes on Escape', async () => {
    render(<SettingsDialog />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('General');
    expect(document.activeElement).toBe(nav('General'));
    fireEvent.click(nav('Environments'));
    fireEvent.keyDown(screen.getByRole('dialog', { name: 'Settings' }), { key: 'Escape' });
    expect(ui().settingsOpen).toBe(false);
    act(() => ui().set({ settingsOpen: true }));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Environments');
    expect(nav('Environments').className).toBe('nav-item active');
    fireEvent.mouseDown(document.querySelector('.overlay')!);
    expect(ui().settingsOpen).toBe(false);
  });

  it.each([
    { description: "Show changes opens every version's notes", button: 'Show changes', opened: { whatsNew: '' } },
    { description: 'About opens the About dialog', button: 'About Quillmarsh', opened: { aboutOpen: true } },
  ])('General: $description and closes the settings', async ({ button, opened }) => {
    await openSection('General');
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(ui()).toMatchObject({ settingsOpen: false, ...opened });
  });

  it('Appearance: the option equal to the theme is checked, and a click applies another', async () => {
    await openSection('Appearance');
    const radios = within(screen.getByRole('radiogroup', { name: 'Theme' })).getAllByRole('radio');
    expect(radios.map((radio) => [radio.textContent, radio.getAttribute('aria-checked')])).toEqual([
      ['AutomaticFollows your system', 'true'],
      ['LightAlways light', 'false'],
      ['DarkAlways dark', 'false'],
    ]);
    fireEvent.click(radios[2]);
    expect(ui().theme).toBe('dark');
    expect(radios[2].className).toBe('theme-option on');
  });
});

describe('Kubeconfig settings', () => {
  it('lists the files read, the added ones removable, and the errors below', async () => {
    await openSection('Kubeconfig');
    expect(rowTitles()).toEqual([
      ['Scan ~/.kube', 'Also load every kubeconfig file found in the ~/.kube folder.'],
      ['/home/u/.kube/config', 'Found automatically'],
      ['/home/u/extra.yaml', 'Added by you'],
    ]);
    expect(screen.queryByRole('button', { name: 'Remove /home/u/.kube/config' })).toBeNull();
    expect(document.querySelector('.error.small')?.textContent).toBe('/home/u/broken.yaml: not a kubeconfig');
    // Contexts were found on an ordinary desktop: no grant-access button.
    expect(screen.queryByText('Grant access to ~/.kube…')).toBeNull();
  });

  it('removing a file saves the whole record without it, then reloads the contexts', async () => {
    await openSection('Kubeconfig');
    fireEvent.click(screen.getByRole('button', { name: 'Remove /home/u/extra.yaml' }));
    await settle();
    expect(commands('update_settings')).toEqual([
      { settings: { ...stored, extraKubeconfigs: ['/home/u/broken.yaml'] } },
    ]);
    expect(commands('reload_contexts')).toHaveLength(1);
    expect(ui().report?.contexts.map((context) => context.name)).toEqual(['dev']);
  });

  it('a refused save keeps the switch as the user set it, says why, and reloads nothing', async () => {
    answers.update_settings = (call) => call.reject('cannot write /home/u/.config/settings.json: Permission denied');
    await openSection('Kubeconfig');
    const scan = screen.getByRole('checkbox', { name: 'Scan ~/.kube' }) as HTMLInputElement;
    fireEvent.click(scan);
    await settle();
    expect(commands('update_settings')).toEqual([{ settings: { ...stored, scanKubeDir: false } }]);
    expect(scan.checked).toBe(false);
    expect(ui().toasts.map(({ kind, text }) => [kind, text])).toEqual([
      ['error', 'cannot write /home/u/.config/settings.json: Permission denied'],
    ]);
    expect(commands('reload_contexts')).toHaveLength(0);
  });

  it('draws nothing until the settings arrive, and nothing when reading them fails', async () => {
    answers.get_settings = (call) => call.reject('unreadable');
    await openSection('Kubeconfig');
    expect(document.querySelector('.settings-content')?.textContent).toBe('');
  });

  it.each([
    {
      description: 'a chosen file is granted, the contexts reloaded and the file shown as added',
      chosen: '/tmp/new.yaml',
      granted: [{ path: '/tmp/new.yaml' }],
      reloads: 1,
      rows: [
        ['/home/u/.kube/config', 'Found automatically'],
        ['/tmp/new.yaml', 'Added by you'],
      ],
    },
    {
      description: 'a cancelled chooser does nothing',
      chosen: null,
      granted: [],
      reloads: 0,
      rows: [
        ['/home/u/.kube/config', 'Found automatically'],
        ['/home/u/extra.yaml', 'Added by you'],
      ],
    },
  ])('Add kubeconfig file…: $description', async ({ chosen, granted, reloads, rows }) => {
    answers['plugin:dialog|open'] = (call) => call.resolve(chosen);
    // The core appends the file to the record and reads it with the others.
    answers.grant_access = (call) => {
      stored.extraKubeconfigs.push(call.args.path as string);
      call.resolve(report([]));
    };
    answers.reload_contexts = (call) => call.resolve(report(['/home/u/.kube/config', '/tmp/new.yaml'], [], 'dev'));
    await openSection('Kubeconfig');
    fireEvent.click(screen.getByRole('button', { name: 'Add kubeconfig file…' }));
    await settle();
    expect(commands('plugin:dialog|open')).toEqual([
      { options: { multiple: false, directory: false, title: 'Choose a kubeconfig file' } },
    ]);
    expect(commands('grant_access')).toEqual(granted);
    expect(commands('reload_contexts')).toHaveLength(reloads);
    expect(rowTitles().slice(1)).toEqual(rows);
  });

  it('without contexts offers the folder; a refused grant is an error toast without reload', async () => {
    answers['plugin:dialog|open'] = (call) => call.resolve('/home/u/.kube');
    answers.grant_access = (call) => call.reject('the folder cannot be read');
    ui().set({ report: report([], []) });
    await openSection('Kubeconfig');
    fireEvent.click(screen.getByRole('button', { name: 'Grant access to ~/.kube…' }));
    await settle();
    expect(commands('plugin:dialog|open')).toEqual([
      { options: { directory: true, defaultPath: '/home/u/.kube', title: 'Grant access to your .kube folder' } },
    ]);
    expect(ui().toasts.map((toast) => toast.text)).toEqual(['the folder cannot be read']);
    expect(commands('reload_contexts')).toHaveLength(0);
  });
});

describe('Environments settings', () => {
  it.each([
    { name: 'prod-eu', label: 'Automatic (Production)' },
    { name: 'minikube', label: 'Automatic (Local)' },
    { name: 'cluster-7', label: 'Automatic (none)' },
  ])('$name offers $label', ({ name, label }) => {
    expect(automaticLabel(name)).toBe(label);
  });

  it("shows each context's tag and override; a choice sets it", async () => {
    ui().set({ envs: { dev: 'none' } });
    await openSection('Environments');
    const prod = screen.getByRole('combobox', { name: 'Environment of prod-eu' }) as HTMLSelectElement;
    expect([...prod.options].map((option) => option.textContent)).toEqual([
      'Automatic (Production)',
      'Production',
      'Staging',
      'Development',
      'Local',
      'None',
    ]);
    expect(prod.value).toBe('auto');
    expect((screen.getByRole('combobox', { name: 'Environment of dev' }) as HTMLSelectElement).value).toBe('none');
    expect([...document.querySelectorAll('.set-env')].map((title) => title.textContent)).toEqual([
      'dev ',
      'prod-eu PROD',
    ]);
    fireEvent.change(prod, { target: { value: 'stage' } });
    expect(ui().envs).toEqual({ dev: 'none', 'prod-eu': 'stage' });
    expect(document.querySelectorAll('.set-env')[1].textContent).toBe('prod-eu STAGE');
    fireEvent.change(prod, { target: { value: 'auto' } });
    expect(ui().envs).toEqual({ dev: 'none' });
  });
});

describe('Port-forward settings', () => {
  it('with none running says so', async () => {
    await openSection('Port forwards');
    expect(rowTitles()).toEqual([
      ['None active', "Click a port in a pod's or service's details to forward it to localhost."],
    ]);
  });

  it('one forward: its address and place, Open by its scheme, Stop; no "Stop all"', async () => {
    ui().set({ forwards: [forward(1, 8443)] });
    await openSection('Port forwards');
    expect(rowTitles()).toEqual([['localhost:40001 → svc/api-1:8443', 'web / shop']]);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    await settle();
    expect(commands('plugin:opener|open_url')).toEqual([{ url: 'https://localhost:40001' }]);
    expect(commands('stream_stop')).toEqual([{ id: 1 }]);
  });

  it('two forwards: "Stop all" stops both, and a failure is one error toast', async () => {
    ui().set({ forwards: [forward(1, 8080), forward(2, 443)] });
    answers.stream_stop = (call) => call.reject(`stream ${call.args.id} is gone`);
    await openSection('Port forwards');
    expect(rowTitles().at(-1)).toEqual(['Stop all', '2 forwards are running.']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Open' })[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Stop all' }));
    await settle();
    expect(commands('plugin:opener|open_url')).toEqual([{ url: 'http://localhost:40001' }]);
    expect(commands('stream_stop')).toEqual([{ id: 1 }, { id: 2 }]);
    expect(ui().toasts.map((toast) => toast.text)).toEqual(['stream 1 is gone']);
  });
});
