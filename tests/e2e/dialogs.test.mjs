// The command palette, the settings, help, About and What's new in the real window against the simulator, with a
// stand-in desktop portal that answers the file chooser and reports the links the program opens. Screenshots of
// each dialog in both themes go under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, beforeEach, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { App, startApp, startSimulator } from './harness.mjs';
import { DesktopPortal } from './portal.mjs';
import { darkBg, inBothThemes, screenshot, store, waitForBg } from './screens.mjs';

const state = async (app, fields) =>
  (
    await store(
      app,
      `const s = store.getState(); return Object.fromEntries(${JSON.stringify(fields)}
    .map((field) => [field, s[field]]));`,
    )
  ).value;
const press = (app, ...keys) =>
  app.driver
    .actions()
    .sendKeys(...keys)
    .perform();
const withCtrl = (app, key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const located = (app, locator, ms = 5_000) =>
  app.driver.wait(until.elementLocated(locator), ms, `nothing at ${locator}`);
const gone = (app, css) =>
  app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length === 0, 5_000, `${css} stayed`);
const button = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
const sidebarContexts = async (app) => {
  const items = await app.driver.findElements(By.css('.ctx-item'));
  return Promise.all(items.map((item) => item.getAttribute('data-context')));
};

// The same view in the dark theme, then in the light one.

async function openSettingsSection(app, label) {
  if ((await app.driver.findElements(By.css('.dialog.settings'))).length === 0) await withCtrl(app, ',');
  const nav = await located(app, By.css('nav[aria-label="Settings sections"]'));
  await nav.findElement(By.xpath(`.//button[normalize-space()="${label}"]`)).click();
  await app.driver.wait(
    until.elementTextIs(app.driver.findElement(By.css('.settings-head h2')), label),
    5_000,
    `the settings did not show ${label}`,
  );
}

describe('palette and dialogs', () => {
  let simulator;
  let added;
  let portal;
  let app;
  const appEnv = () => ({ KUBECONFIG: simulator.kubeconfig, GTK_USE_PORTAL: '1', ...portal.env });
  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'alpha-prod,beta', '--scenario', 'basic']);
    added = await startSimulator(['--clusters', '1', '--names', 'gamma', '--scenario', 'empty']);
    portal = new DesktopPortal();
    await portal.start(0);
    app = await startApp({ env: appEnv() });
    await located(app, By.css('.ctx-item'), 15_000);
  });
  after(async () => {
    await app?.close();
    await portal?.stop();
    await added?.stop();
    await simulator?.stop();
  });

  // Each test starts with no dialog open, whatever the one before left behind.
  beforeEach(async () => {
    await store(
      app,
      `store.getState().set({ paletteOpen: false, settingsOpen: false, helpOpen: false,
      aboutOpen: false, whatsNew: null });`,
    );
  });

  it('Ctrl+K opens the palette; typing and Enter open a cluster, then switch the kind', async () => {
    await app.driver.findElement(By.css('main.main')).click();
    await withCtrl(app, 'k');
    const input = await located(app, By.css('.palette input'));
    assert.equal(
      await app.driver.switchTo().activeElement().getAttribute('placeholder'),
      'Type a resource, cluster, namespace or command…',
    );
    await input.sendKeys('beta');
    await located(app, By.xpath('//div[contains(@class,"pal-item") and contains(@class,"active")]/span[.="beta"]'));
    await input.sendKeys(Key.ENTER);
    await gone(app, '.palette');
    await located(app, By.css('.ctx-item.active[data-context="beta"]'));

    await withCtrl(app, 'k');
    const again = await located(app, By.css('.palette input'));
    assert.equal(await again.getAttribute('value'), '', 'each opening starts with an empty query');
    await again.sendKeys('po');
    // Read as text content: the driver takes the label, clipped with an ellipsis, for hidden text.
    const activeLabel = async () =>
      (await app.page(`return document.querySelector('.pal-item.active .pal-label')?.textContent;`)).value;
    await app.driver.wait(async () => (await activeLabel()) === 'Pods', 5_000, 'po did not rank Pods first');
    await inBothThemes(app, 'palette');
    await again.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, 'deploy', Key.ENTER);
    await gone(app, '.palette');
    await located(app, By.xpath('//button[contains(@class,"active") and .="Deployments"]'));
    assert.deepEqual(await state(app, ['view', 'contexts']), { view: 'resources', contexts: ['beta'] });
    assert.equal((await state(app, ['kind'])).kind.kind, 'Deployment');
  });

  it('":" opens the palette; Ctrl+P in it keeps it open, Escape closes it, and "No results" when nothing matches', async () => {
    await app.driver.findElement(By.css('main.main')).click();
    await press(app, ':');
    const input = await located(app, By.css('.palette input'));
    await input.sendKeys(Key.chord(Key.CONTROL, 'p'));
    assert.equal((await state(app, ['paletteOpen'])).paletteOpen, true);
    await input.sendKeys('qqzzx');
    const empty = await app.driver.findElement(By.css('.pal-list .empty-small'));
    assert.equal(await empty.getText(), 'No results');
    await input.sendKeys(Key.ESCAPE);
    await gone(app, '.palette');
    await press(app, ':');
    const next = await located(app, By.css('.palette input'));
    await next.sendKeys('overview', Key.ENTER);
    await gone(app, '.palette');
    assert.equal((await state(app, ['view'])).view, 'overview');
  });

  it("the palette offers the selected row's actions first and runs the chosen one on that object", async () => {
    const [namespace, name] = execFileSync(
      'kubectl',
      [
        '--kubeconfig',
        simulator.kubeconfig,
        '--context',
        'beta',
        'get',
        'pods',
        '-A',
        '-o',
        'jsonpath={.items[0].metadata.namespace}/{.items[0].metadata.name}',
      ],
      { encoding: 'utf8' },
    ).split('/');
    const pod = {
      context: 'beta',
      kind: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
      namespace,
      name,
    };
    // Selected as a click on its table row selects it; the focus leaves every field, so the keys reach the page.
    await store(
      app,
      `const s = store.getState(); s.openResources(['beta']); s.select('beta|e2e', ${JSON.stringify(pod)});
      document.activeElement?.blur(); return true;`,
    );
    await withCtrl(app, 'k');
    const input = await located(app, By.css('.palette input'));
    const rows = await app.page(`return [...document.querySelectorAll('.pal-item')].slice(0, 8).map((item) =>
      [item.querySelector('.pal-group').textContent, item.querySelector('.pal-label').textContent]);`);
    const action = (label) => [`Action · ${name}`, label];
    assert.deepEqual(rows.value, [
      action('Details'),
      action('Logs'),
      action('Shell'),
      action('Edit YAML'),
      action('Events'),
      action('Copy name'),
      action('Delete'),
      ['Resource', 'Pods'],
    ]);
    await inBothThemes(app, 'palette-actions');
    await input.sendKeys('logs', Key.ENTER);
    await gone(app, '.palette');
    const { detail } = await state(app, ['detail']);
    assert.deepEqual([detail.tab, detail.ref], ['logs', pod]);
    await located(app, By.css('.detail .detail-title'));
    await store(app, `store.getState().closeDetail();`);
  });

  it('F1 opens the help, which closes on Escape', async () => {
    await app.driver.findElement(By.css('main.main')).click();
    await press(app, Key.F1);
    const dialog = await located(app, By.css('.dialog.help'));
    assert.equal(await dialog.getAttribute('aria-label'), 'Quillmarsh help');
    const caps = await dialog.findElements(By.css('kbd.key'));
    assert.equal(await caps[0].getText(), 'CtrlK');
    await inBothThemes(app, 'help');
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.help');
  });

  it('each settings section is drawn in both themes; the theme chosen there applies at once', async () => {
    for (const [label, name] of [
      ['General', 'general'],
      ['Appearance', 'appearance'],
      ['Kubeconfig', 'kubeconfig'],
      ['Environments', 'environments'],
      ['Port forwards', 'forwards'],
    ]) {
      await openSettingsSection(app, label);
      await inBothThemes(app, `settings-${name}`);
    }
    await openSettingsSection(app, 'Appearance');
    await app.driver.findElement(By.xpath('//button[@role="radio" and .//span[normalize-space()="Dark"]]')).click();
    await waitForBg(app, darkBg, 'the theme chosen in the settings');
    assert.equal((await state(app, ['theme'])).theme, 'dark');
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.settings');
  });

  it('a kubeconfig file added in the settings brings its contexts, which stay after a restart', async () => {
    await openSettingsSection(app, 'Kubeconfig');
    portal.choose(added.kubeconfig);
    await button(app, 'Add kubeconfig file…').click();
    assert.equal(await portal.nextReport(), 'chooser Choose a kubeconfig file');
    await app.driver.wait(async () => (await sidebarContexts(app)).includes('gamma'), 10_000, 'gamma never appeared');
    const row = await located(app, By.xpath(`//div[contains(@class,"set-row") and .//span[.="${added.kubeconfig}"]]`));
    assert.equal(await row.findElement(By.css('.set-desc')).getText(), 'Added by you');
    await screenshot(app, 'settings-kubeconfig-added-dark.png');

    // A cancelled chooser changes nothing.
    portal.choose(null);
    await button(app, 'Add kubeconfig file…').click();
    assert.equal(await portal.nextReport(), 'chooser Choose a kubeconfig file');

    // The next start is the first of a newer version than the one last seen: What's new opens by itself.
    await store(app, `store.getState().set({ seenVersion: '0.2.1' });`);
    await app.stop();
    app = new App({ home: app.home, env: appEnv() });
    await app.start();
    await app.driver.wait(async () => (await sidebarContexts(app)).includes('gamma'), 15_000, 'gamma after restart');
    const names = await sidebarContexts(app);
    for (const name of ['alpha-prod', 'beta', 'gamma']) assert.ok(names.includes(name), `${name} after the restart`);
    const notes = await located(app, By.css('.dialog.whats-new'), 10_000);
    await app.driver.wait(
      until.elementTextIs(notes.findElement(By.css('h2')), "What's new in Quillmarsh 0.2.3"),
      5_000,
      "the notes' title",
    );
    const versions = await notes.findElements(By.css('.wn-version'));
    assert.deepEqual(await Promise.all(versions.map((v) => v.getText())), ['0.2.3', '0.2.2']);
    assert.equal((await state(app, ['theme', 'seenVersion'])).seenVersion, '0.2.3');
    await waitForBg(app, darkBg, 'the theme chosen before the restart');
    await inBothThemes(app, 'whats-new-after-update');
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.whats-new');

    await openSettingsSection(app, 'Kubeconfig');
    await located(app, By.xpath(`//span[.="${added.kubeconfig}"]`));
    await press(app, Key.ESCAPE);
  });

  it('a running port forward is listed in the settings, opens in the browser and stops there', async () => {
    const echo = {
      metadata: { name: 'echo', namespace: 'default' },
      spec: { nodeName: 'node-a', containers: [{ name: 'echo', image: 'echo:1', ports: [{ containerPort: 8080 }] }] },
      status: { phase: 'Running' },
    };
    await simulator.call('POST', '/clusters/beta/objects', { resource: 'pods', object: echo });
    const started = await app.invoke('portforward_start', {
      context: 'beta',
      namespace: 'default',
      kind: 'Pod',
      name: 'echo',
      port: 8080,
    });
    assert.equal(started.error, undefined, started.error);
    const { localPort, target } = started.value;
    await openSettingsSection(app, 'Port forwards');
    const title = `localhost:${localPort} → ${target}:8080`;
    const row = await located(app, By.xpath(`//div[contains(@class,"set-row") and .//span[.="${title}"]]`), 10_000);
    assert.equal(await row.findElement(By.css('.set-desc')).getText(), 'beta / default');
    await inBothThemes(app, 'settings-forwards-running');
    await row.findElement(By.xpath('.//button[.="Open"]')).click();
    assert.equal(await portal.nextReport(), `open http://localhost:${localPort}`);
    await row.findElement(By.xpath('.//button[.="Stop"]')).click();
    await located(app, By.xpath('//div[@class="set-title" and .="None active"]'), 10_000);
    const listed = await app.invoke('portforward_list');
    assert.deepEqual(listed.value, []);
    await press(app, Key.ESCAPE);
  });

  it('About shows the version from the shell and opens the contact link; Show changes lists every version', async () => {
    await openSettingsSection(app, 'General');
    await button(app, 'About Quillmarsh').click();
    const about = await located(app, By.css('.dialog.about'));
    await app.driver.wait(
      until.elementTextIs(about.findElement(By.css('.about-version')), 'Version 0.2.3'),
      5_000,
      'the version in About',
    );
    await inBothThemes(app, 'about');
    await button(app, 'Contact').click();
    assert.equal(await portal.nextReport(), 'open mailto:hello@quillmarsh.app');
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.about');

    await openSettingsSection(app, 'General');
    await button(app, 'Show changes').click();
    const notes = await located(app, By.css('.dialog.whats-new'));
    assert.equal(await notes.findElement(By.css('h2')).getText(), "What's new");
    assert.equal((await notes.findElements(By.css('.wn-entry'))).length, 7);
    await inBothThemes(app, 'whats-new-all');
    // A click on the notes' plain text leaves the focus in the dialog, so Escape still closes it.
    await notes.findElement(By.css('.wn-entry')).click();
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.whats-new');
  });
});
