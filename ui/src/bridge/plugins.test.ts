import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from './fakeBridge';
import { openDialog, openUrl } from './ipc';
import { appVersion, checkForUpdate, downloadAndInstall, restartApp, setWindowTheme } from './plugins';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer = (call) => call.resolve(null);
});
afterEach(() => {
  delete window.__QM_IPC__;
});

describe('plugin commands', () => {
  it.each([
    { description: 'the version', call: () => appVersion(), cmd: 'plugin:app|version', args: {} },
    {
      description: 'a theme for the window',
      call: () => setWindowTheme('light'),
      cmd: 'plugin:window|set_theme',
      args: { label: 'main', value: 'light' },
    },
    {
      description: 'the system theme again',
      call: () => setWindowTheme(null),
      cmd: 'plugin:window|set_theme',
      args: { label: 'main', value: null },
    },
    {
      description: 'an update check without options',
      call: () => checkForUpdate(),
      cmd: 'plugin:updater|check',
      args: {},
    },
    { description: 'a restart', call: () => restartApp(), cmd: 'plugin:process|restart', args: {} },
    {
      description: 'a link without a program',
      call: () => openUrl('https://example.org'),
      cmd: 'plugin:opener|open_url',
      args: { url: 'https://example.org' },
    },
    {
      description: 'the file dialog',
      call: () => openDialog({ title: 'Add kubeconfig', directory: false }),
      cmd: 'plugin:dialog|open',
      args: { options: { title: 'Add kubeconfig', directory: false } },
    },
  ])('$description', async ({ call, cmd, args }) => {
    await call();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  it('download and install reports progress on its own channel', async () => {
    const progress: unknown[] = [];
    bridge.answer = (call) => {
      const id = Number(String(call.args.onEvent).split(':')[1]);
      bridge.push(id, { index: 0, message: { event: 'Started' } });
      call.resolve(null);
    };
    await downloadAndInstall(4, (event) => progress.push(event));
    expect(bridge.calls[0]).toMatchObject({ cmd: 'plugin:updater|download_and_install', args: { rid: 4 } });
    expect(progress).toEqual([{ event: 'Started' }]);
  });
});
