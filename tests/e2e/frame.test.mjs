// The page's frame in the real window against the simulator: the sidebar's clusters and kinds, a selection kept
// across a restart, both themes (set by the page and by the desktop), the global keys, an error toast, and
// screenshots of the frame in both themes under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { App, startApp, startSimulator } from './harness.mjs';
import { DesktopPortal } from './portal.mjs';
import { darkBg, lightBg, screenshot, store, waitForBg } from './screens.mjs';

// An XSETTINGS manager on the test's display, as a desktop runs one: it publishes the GTK theme, and a change of
// its configuration (SIGHUP) reaches every GTK program at once.
class DesktopSettings {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), 'qm-xsettings-'));
    this.config = join(this.dir, 'xsettingsd.conf');
  }
  write(theme) {
    writeFileSync(this.config, `Net/ThemeName "${theme}"\n`);
  }
  async start(theme) {
    this.write(theme);
    this.process = spawn('xsettingsd', ['-c', this.config], { stdio: 'ignore' });
    this.exited = new Promise((r) => this.process.once('exit', r));
    await new Promise((r) => setTimeout(r, 300)); // it owns the settings selection once it has started
  }
  change(theme) {
    this.write(theme);
    this.process.kill('SIGHUP');
  }
  async stop() {
    if (this.process?.exitCode === null) {
      this.process.kill('SIGTERM');
      await this.exited;
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}

async function contextNames(app) {
  const items = await app.driver.findElements(By.css('.ctx-item'));
  return Promise.all(items.map((item) => item.getAttribute('data-context')));
}

describe('frame', () => {
  let simulator;
  let app;
  let desktop;
  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'alpha-prod,beta', '--scenario', 'basic']);
    desktop = new DesktopSettings();
    await desktop.start('Adwaita');
    app = await startApp({ simulator });
    await app.driver.wait(until.elementLocated(By.css('.ctx-item')), 15_000);
  });
  after(async () => {
    await app?.close();
    await desktop?.stop();
    await simulator?.stop();
  });

  it("the sidebar lists the simulator's clusters, starred first, then by name", async () => {
    const expected = simulator.contexts.map((context) => context.name).sort((a, b) => a.localeCompare(b));
    assert.deepEqual(await contextNames(app), expected);
    const title = await app.driver.findElement(By.css('.section-title')).getText();
    assert.equal(title.replace(/\s+/g, ' ').toLowerCase(), `clusters ${expected.length}`);
    const tag = await app.driver.findElement(By.css('.ctx-item[data-context="alpha-prod"] .env-tag'));
    assert.equal(await tag.getText(), 'PROD');
  });

  it('a selected cluster shows the kinds, its custom resources, and stays selected after a restart', async () => {
    await app.driver.findElement(By.css('.ctx-item[data-context="beta"]')).click();
    await app.driver.wait(until.elementLocated(By.css('.ctx-item.active[data-context="beta"]')), 10_000);
    const kinds = await app.driver.findElement(By.css('.kinds'));
    for (const group of ['Workloads', 'Network', 'Config', 'Storage', 'Cluster']) {
      assert.ok((await kinds.getText()).toUpperCase().includes(group.toUpperCase()), `no ${group} group`);
    }
    // The simulator serves example.com's custom resources.
    const group = await app.driver.wait(until.elementLocated(By.css('.crd-group summary')), 15_000);
    assert.equal(await group.getText(), 'example.com');
    await app.driver.findElement(By.xpath('//button[normalize-space()="Deployments"]')).click();
    await app.driver.wait(
      until.elementLocated(By.xpath('//button[contains(@class,"active") and .="Deployments"]')),
      5_000,
    );
    await screenshot(app, 'frame-cluster-selected-auto-light.png');

    await app.stop();
    app = new App({ home: app.home, env: { KUBECONFIG: simulator.kubeconfig } });
    await app.start();
    await app.driver.wait(until.elementLocated(By.css('.ctx-item.active[data-context="beta"]')), 15_000);
    const active = await app.driver.findElements(By.css('.ctx-item.active'));
    assert.equal(active.length, 1);
    await app.driver.wait(
      until.elementLocated(By.xpath('//button[contains(@class,"active") and .="Deployments"]')),
      5_000,
    );
    const stored = await app.page(`return JSON.parse(localStorage.getItem('quillmarsh.ui.v1'));`);
    assert.deepEqual(stored.value.contexts, ['beta']);
    assert.equal(stored.value.kind.kind, 'Deployment');
  });

  it('the theme setting recolours the page without a reload, and the frame is drawn in both themes', async () => {
    const marker = await app.page(`window.__notReloaded = true; return true;`);
    assert.equal(marker.value, true);
    await store(app, `store.getState().set({ theme: 'dark' });`);
    await waitForBg(app, darkBg, 'theme "dark"');
    assert.equal((await app.page(`return document.documentElement.dataset.theme;`)).value, 'dark');
    await screenshot(app, 'frame-resources-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light"');
    await screenshot(app, 'frame-resources-light.png');
    await store(app, `store.getState().set({ theme: 'auto' });`);
    assert.equal((await app.page(`return window.__notReloaded === true;`)).value, true);
  });

  it('while the theme is "auto" the desktop\'s preference recolours the page, and an explicit theme wins', async () => {
    await store(app, `store.getState().set({ theme: 'auto' });`);
    await waitForBg(app, lightBg, 'a light desktop');
    desktop.change('Adwaita-dark');
    await waitForBg(app, darkBg, 'the desktop turned dark');
    await screenshot(app, 'frame-auto-desktop-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light" on a dark desktop');
    await store(app, `store.getState().set({ theme: 'auto' });`);
    await waitForBg(app, darkBg, 'back to the dark desktop');
    desktop.change('Adwaita');
    await waitForBg(app, lightBg, 'the desktop turned light');
  });

  it('Ctrl+K and Ctrl+1..9 act outside and in text fields, but not in the terminal; "?" is typed in fields', async () => {
    const state = async () =>
      (
        await store(
          app,
          `const s = store.getState(); return { palette: s.paletteOpen, help: s.helpOpen,
        view: s.view, contexts: s.contexts };`,
        )
      ).value;
    const ctrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    await store(app, `store.getState().set({ paletteOpen: false, helpOpen: false, view: 'overview' });`);
    await app.driver.findElement(By.css('main.main')).click();

    await ctrl('k');
    assert.equal((await state()).palette, true);
    await ctrl('k');
    assert.equal((await state()).palette, false);

    const first = (await contextNames(app))[0];
    await ctrl('1');
    assert.deepEqual((await state()).contexts, [first]);
    assert.equal((await state()).view, 'resources');
    await ctrl('0');
    assert.equal((await state()).view, 'overview');

    const filter = await app.driver.findElement(By.css('.ctx-search input'));
    await filter.click();
    await ctrl('k');
    assert.equal((await state()).palette, true, 'Ctrl+K in a text field');
    await store(app, `store.getState().set({ paletteOpen: false });`);
    await filter.sendKeys('?');
    assert.equal(await filter.getAttribute('value'), '?');
    assert.equal((await state()).help, false);
    await filter.sendKeys(Key.BACK_SPACE);
    assert.equal(await filter.getAttribute('value'), '');
    assert.equal((await contextNames(app)).length, simulator.contexts.length);

    // The terminal's input, as the Shell tab will mount it.
    await app.page(`const host = document.createElement('div'); host.className = 'xterm'; host.id = 'e2e-terminal';
      host.append(document.createElement('textarea')); document.body.append(host); return true;`);
    const terminal = await app.driver.findElement(By.css('#e2e-terminal textarea'));
    await terminal.click();
    await ctrl('k');
    await ctrl('2');
    const inTerminal = await state();
    assert.equal(inTerminal.palette, false, 'Ctrl+K in the terminal');
    assert.deepEqual(inTerminal.contexts, [first], 'Ctrl+2 in the terminal');
    await app.page(`document.getElementById('e2e-terminal').remove(); return true;`);

    await app.driver.findElement(By.css('main.main')).click();
    await app.driver.actions().sendKeys('?').perform();
    assert.equal((await state()).help, true, '"?" outside a field');
    await store(app, `store.getState().set({ helpOpen: false });`);
  });

  it('a failing command shows its text in an error toast, which goes after 8 seconds', async () => {
    const failed = await app.page(`
      const ref = { context: 'beta', kind: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
        namespace: 'default', name: 'no-such-pod' };
      try {
        await window.__QM_IPC__.invoke('get_object', ref);
        return null;
      } catch (error) {
        window.__qmStore.getState().toastError(error);
        return error;
      }`);
    assert.match(failed.value, /not found/);
    const toast = await app.driver.wait(until.elementLocated(By.css('.toast.error')), 5_000);
    // It slides in from transparent: its text is visible once it has.
    await app.driver.wait(until.elementTextIs(toast, failed.value), 5_000);
    await store(app, `store.getState().set({ theme: 'dark' });`);
    await screenshot(app, 'frame-error-toast-dark.png');
    await app.driver.wait(until.stalenessOf(toast), 12_000, 'the error toast stayed');
  });

  it('the confirm dialog is drawn in both themes', async () => {
    await store(
      app,
      `store.getState().ask({ title: 'Delete Deployment', body: 'web will be deleted from alpha-prod.',
      confirmLabel: 'Delete', danger: true, typeToConfirm: 'web', onConfirm: () => {} });`,
    );
    await app.driver.wait(until.elementLocated(By.css('.overlay .dialog')), 5_000);
    await screenshot(app, 'frame-confirm-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light"');
    await screenshot(app, 'frame-confirm-light.png');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.driver.wait(async () => (await app.driver.findElements(By.css('.overlay'))).length === 0, 5_000);
  });
});

describe("the desktop portal's colour scheme", () => {
  let portal;
  let app;
  before(async () => {
    portal = new DesktopPortal();
    await portal.start(1);
    app = await startApp({ env: portal.env });
  });
  after(async () => {
    await app?.close();
    await portal?.stop();
  });

  it('recolours the page while its theme is "auto", whatever the GTK theme says', async () => {
    await waitForBg(app, darkBg, 'the portal prefers dark');
    portal.change(2);
    await waitForBg(app, lightBg, 'the portal prefers light');
    portal.change(1);
    await waitForBg(app, darkBg, 'the portal prefers dark again');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light" on a dark desktop');
    await store(app, `store.getState().set({ theme: 'auto' });`);
    await waitForBg(app, darkBg, 'back to the dark desktop');
    // No preference: the GTK theme decides, a light one here.
    portal.change(0);
    await waitForBg(app, lightBg, 'the portal states no preference');
  });
});
