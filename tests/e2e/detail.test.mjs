// The detail panel in the real window against the simulator: the overview of a pod, a deployment, a node and a
// secret, port forwards reached through the address the chip shows, YAML saved with Ctrl+S and refused, a
// two-document manifest applied, and the editor's undo history across a theme switch. Screenshots of the overview
// and the YAML tab in both themes go under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { connect } from 'node:net';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { darkBg, inBothThemes, lightBg, store, waitForBg } from './screens.mjs';

const kinds = {
  pod: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  service: { group: '', version: 'v1', kind: 'Service', plural: 'services', namespaced: true },
  secret: { group: '', version: 'v1', kind: 'Secret', plural: 'secrets', namespaced: true },
  node: { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false },
  deployment: { group: 'apps', version: 'v1', kind: 'Deployment', plural: 'deployments', namespaced: true },
};

const created = new Date(Date.now() - 3_600_000).toISOString().replace(/\.\d+Z$/, 'Z');
const objects = [
  {
    resource: 'nodes',
    object: {
      metadata: { name: 'node-a', labels: { 'kubernetes.io/hostname': 'node-a' } },
      status: { conditions: [{ type: 'Ready', status: 'True', reason: 'KubeletReady', lastTransitionTime: created }] },
    },
  },
  {
    resource: 'pods',
    object: {
      metadata: { name: 'web-1', namespace: 'default', labels: { app: 'web', tier: 'fe' }, creationTimestamp: created },
      spec: {
        nodeName: 'node-a',
        serviceAccountName: 'default',
        containers: [
          {
            name: 'web',
            image: 'registry.example/web:1',
            resources: { requests: { cpu: '100m', memory: '64Mi' }, limits: { memory: '128Mi' } },
            ports: [{ name: 'http', containerPort: 8080, protocol: 'TCP' }],
          },
        ],
      },
      status: {
        phase: 'Running',
        podIP: '10.1.0.5',
        qosClass: 'Burstable',
        conditions: [{ type: 'Ready', status: 'True', lastTransitionTime: created }],
        containerStatuses: [
          {
            name: 'web',
            ready: true,
            restartCount: 2,
            state: { running: { startedAt: created } },
            lastState: { terminated: { exitCode: 1, reason: 'Error', finishedAt: created } },
          },
        ],
      },
    },
  },
  {
    resource: 'services',
    object: {
      metadata: { name: 'web', namespace: 'default' },
      spec: { selector: { app: 'web' }, ports: [{ name: 'http', port: 80, targetPort: 8080, protocol: 'TCP' }] },
    },
  },
  {
    resource: 'deployments.apps',
    object: {
      metadata: { name: 'web', namespace: 'default', labels: { app: 'web' } },
      spec: {
        replicas: 3,
        selector: { matchLabels: { app: 'web' } },
        template: {
          metadata: { labels: { app: 'web' } },
          spec: { containers: [{ name: 'web', image: 'registry.example/web:1' }] },
        },
      },
      status: {
        replicas: 3,
        readyReplicas: 2,
        conditions: [
          { type: 'Available', status: 'False', reason: 'MinimumReplicasUnavailable', lastTransitionTime: created },
        ],
      },
    },
  },
  {
    resource: 'secrets',
    object: {
      metadata: { name: 'db', namespace: 'default' },
      type: 'Opaque',
      data: {
        password: Buffer.from('hunter2-very-secret').toString('base64'),
        user: Buffer.from('admin').toString('base64'),
      },
    },
  },
];

const located = (app, css, ms = 15_000) => app.driver.wait(until.elementLocated(By.css(css)), ms, `nothing at ${css}`);
const gone = (app, css, ms = 15_000) =>
  app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length === 0, ms, `${css} stayed`);
const withCtrl = (app, key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const press = (app, ...keys) =>
  app.driver
    .actions()
    .sendKeys(...keys)
    .perform();
const button = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
// The editor's whole text, line by line as it shows it (a short document is drawn whole).
const editorText = async (app, scope = '') =>
  (
    await app.page(
      `return [...document.querySelectorAll('${scope} .cm-line')].map((line) => line.textContent).join('\\n');`,
    )
  ).value;
const toasts = async (app) =>
  (await app.page(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`)).value;

// Echo through a local port: what is sent comes back.
function echo(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let received = '';
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no echo on ${port}: got "${received}"`));
    }, 10_000);
    socket.on('connect', () => socket.write(text));
    socket.on('data', (chunk) => {
      received += chunk;
      if (received.length >= text.length) {
        clearTimeout(timer);
        socket.end();
        resolve(received);
      }
    });
    socket.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

describe('detail panel', () => {
  let simulator;
  let app;
  let cluster;
  const kubectl = async (...args) =>
    (await promisify(execFile)('kubectl', ['--kubeconfig', simulator.kubeconfig, '--context', cluster, ...args]))
      .stdout;
  const kindLabels = { pod: 'Pods', service: 'Services', secret: 'Secrets', node: 'Nodes', deployment: 'Deployments' };
  // As a person opens an object: the kind in the sidebar, a click on its row and Enter; then the tab.
  const open = async (kind, name, tab) => {
    await app.driver
      .findElement(By.xpath(`//button[contains(@class,"nav-item") and normalize-space()="${kindLabels[kind]}"]`))
      .click();
    const row = await app.driver.wait(
      until.elementLocated(
        By.xpath(`//div[contains(@class,"tr ")][.//div[contains(@class,"name") and normalize-space()="${name}"]]`),
      ),
      15_000,
      `no row ${name}`,
    );
    await row.click();
    await press(app, Key.ENTER);
    const shown = async () =>
      (await app.page(`return document.querySelector('.detail .obj-name')?.textContent ?? null;`)).value;
    await app.driver.wait(async () => (await shown()) === name, 10_000, `${name} did not open`);
    if (tab) await app.driver.findElement(By.xpath(`//nav[@class="tabs"]/button[normalize-space()="${tab}"]`)).click();
  };

  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty']);
    cluster = simulator.clusters[0].name;
    for (const object of objects) await simulator.call('POST', `/clusters/${cluster}/objects`, object);
    app = await startApp({ simulator });
    await located(app, '.ctx-item');
    await store(
      app,
      `store.getState().openResources([${JSON.stringify(cluster)}]); store.getState().set({ theme: 'dark' });`,
    );
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it("shows a pod's overview, and a deployment's, node's and masked secret's", async () => {
    await open('pod', 'web-1');
    await located(app, '.overview-obj .pod-summary');
    const summary = await app.driver.findElement(By.css('.pod-summary')).getText();
    assert.match(summary, /^RunningRestarted 2 times · last 1h ago/);
    assert.equal(await app.driver.findElement(By.css('.pod-summary .pill')).getAttribute('class'), 'pill s-ok');
    const tabs = await app.driver.findElements(By.css('nav.tabs button'));
    assert.deepEqual(await Promise.all(tabs.map((tab) => tab.getText())), [
      'Overview',
      'Resources',
      'YAML',
      'Logs',
      'Shell',
      'Events',
    ]);
    assert.equal(await app.driver.findElement(By.css('.detail-title .muted')).getText(), `${cluster} / default`);
    await located(app, '.container-card .chip');
    await inBothThemes(app, 'detail-overview-pod');

    await open('deployment', 'web');
    await app.driver.wait(
      until.elementLocated(By.xpath('//*[normalize-space()="Replicas: 2 ready / 3 desired"]')),
      15_000,
    );
    await inBothThemes(app, 'detail-overview-deployment');

    await open('node', 'node-a');
    await located(app, '.overview-obj table.mini');
    assert.equal(await app.driver.findElement(By.css('.detail-title .muted')).getText(), cluster);
    const nodeTabs = await app.driver.findElements(By.css('nav.tabs button'));
    assert.deepEqual(await Promise.all(nodeTabs.map((tab) => tab.getText())), ['Overview', 'YAML', 'Events']);
    await inBothThemes(app, 'detail-overview-node');

    await open('secret', 'db');
    await located(app, '.overview-obj .obj-section dl.kv');
    const values = await app.driver.findElements(By.css('.obj-section dl.kv dd'));
    assert.deepEqual(await Promise.all(values.map((value) => value.getText())), ['••••••••', '••••••••']);
    const html = (await app.page('return document.documentElement.outerHTML;')).value;
    assert.ok(!html.includes('hunter2-very-secret'), 'a masked value is in the page');
    await inBothThemes(app, 'detail-overview-secret');
    await app.driver.findElement(By.css('button[title="Reveal"]')).click();
    await app.driver.wait(async () => (await values[0].getText()) === 'hunter2-very-secret', 5_000, 'not revealed');
  });
  it("resizes by its edge and offers the object's actions; Escape closes the menu first, then the panel", async () => {
    await open('node', 'node-a');
    const resizer = await located(app, '.detail .resizer');
    const width = async () => (await store(app, 'return store.getState().detailWidth;')).value;
    const inner = (await app.page('return window.innerWidth;')).value;
    await app.driver.actions().move({ origin: resizer }).press().move({ x: 10, y: 300 }).perform();
    assert.equal(await width(), inner - 420);
    await app.driver
      .actions()
      .move({ x: inner - 5, y: 300 })
      .release()
      .perform();
    assert.equal(await width(), 380);
    assert.equal((await app.page(`return document.body.classList.contains('resizing');`)).value, false);
    await app.driver.actions().move({ x: 200, y: 300 }).perform();
    assert.equal(await width(), 380, 'the drag went on after the release');

    await button(app, 'Actions ▾').click();
    const entries = await app.driver.findElements(By.css('.detail .menu button'));
    assert.deepEqual(await Promise.all(entries.map((entry) => entry.getText())), [
      'Cordon',
      'Uncordon',
      'Copy name',
      'Delete',
    ]);
    await press(app, Key.ESCAPE);
    await gone(app, '.detail .menu');
    assert.equal((await app.driver.findElements(By.css('section.detail'))).length, 1);
    await button(app, 'Actions ▾').click();
    await (await located(app, '.detail .menu')).findElement(By.xpath('.//button[normalize-space()="Cordon"]')).click();
    await app.driver.wait(async () => (await toasts(app)).includes('Cordoned node-a'), 10_000, 'no cordon toast');
    assert.equal(JSON.parse(await kubectl('get', 'node', 'node-a', '-o', 'json')).spec.unschedulable, true);
    // With the menu closed, Escape outside any field closes the panel.
    await press(app, Key.ESCAPE);
    await gone(app, 'section.detail');
    await store(app, 'store.getState().set({ detailWidth: 560 });');
  });

  it("forwards a pod's and a service's port to the address shown, and stops them", async () => {
    for (const [kind, name, label] of [
      ['pod', 'web-1', 'http:8080/TCP'],
      ['service', 'web', 'http: 80'],
    ]) {
      await open(kind, name);
      const chip = await app.driver.wait(
        until.elementLocated(
          By.xpath(
            `//button[contains(@class,"chip") and @title="Port-forward to localhost" and starts-with(normalize-space(),"${label}")]`,
          ),
        ),
        15_000,
        `no start chip ${label}`,
      );
      await chip.click();
      const address = await (await located(app, '.chip.forward-on .fwd-addr')).getText();
      assert.match(address, /^localhost:\d+$/);
      const port = Number(address.split(':')[1]);
      const title = await app.driver.findElement(By.css('.chip.forward-on')).getAttribute('title');
      assert.equal(title, `Forwarding http://localhost:${port} → ${name}:${kind === 'pod' ? 8080 : 80}`);
      assert.ok(
        (await toasts(app)).includes(`Forwarding localhost:${port} → ${name}:${kind === 'pod' ? 8080 : 80}`),
        JSON.stringify(await toasts(app)),
      );
      assert.equal(await echo(port, `hello ${kind}\n`), `hello ${kind}\n`);
      await app.driver.findElement(By.css('.chip.forward-on button[aria-label="Stop port-forward"]')).click();
      // The core's "forwards" event refreshes the list, which turns the chip back.
      await gone(app, '.chip.forward-on');
      await located(app, '.chip.clickable[title="Port-forward to localhost"]');
      assert.deepEqual((await app.invoke('portforward_list')).value, []);
    }
  });

  it('saves YAML with Ctrl+S, refuses a changed name with the edit kept, and keeps undo across a theme switch', async () => {
    await open('pod', 'web-1', 'YAML');
    await located(app, '.yaml-tab .cm-editor');
    const before = await editorText(app);
    const version = (text) => /resourceVersion: "?(\d+)"?/.exec(text)?.[1];
    const oldVersion = version(before);
    assert.ok(oldVersion, before);
    assert.equal(await button(app, 'Save (CtrlS)').isEnabled(), false);
    await inBothThemes(app, 'detail-yaml');

    // Change the end of a line by moving there with the keys and typing, as a person would.
    const replaceLine = async (find, replacement) => {
      const common = [...find].findIndex((char, i) => char !== replacement[i]);
      const index = (await editorText(app)).split('\n').findIndex((line) => line.trim() === find);
      assert.ok(index >= 0, `no line ${find}`);
      await (await app.driver.findElements(By.css('.yaml-tab .cm-line')))[index].click();
      await press(app, Key.END, ...Array(find.length - common).fill(Key.BACK_SPACE), replacement.slice(common));
    };
    await replaceLine('tier: fe', 'tier: be');
    await located(app, '.subbar .muted');
    assert.equal(await app.driver.findElement(By.css('.subbar .muted')).getText(), 'Unsaved changes');
    // Ctrl+K typed in the editor is the editor's: the palette stays closed.
    await withCtrl(app, 'k');
    assert.equal((await store(app, 'return store.getState().paletteOpen;')).value, false);
    // Escape typed in the editor is the editor's too: the panel stays open.
    await press(app, Key.ESCAPE);
    assert.equal((await app.driver.findElements(By.css('section.detail'))).length, 1);
    await withCtrl(app, 's');
    await gone(app, '.subbar .muted');
    const saved = await editorText(app);
    assert.ok(saved.includes('tier: be'), saved);
    assert.notEqual(version(saved), oldVersion);
    assert.equal(
      JSON.parse(await kubectl('get', 'pod', 'web-1', '-n', 'default', '-o', 'json')).metadata.labels.tier,
      'be',
    );
    assert.ok((await toasts(app)).includes('Saved web-1'));

    await replaceLine('name: web-1', 'name: web-2');
    await withCtrl(app, 's');
    const banner = await located(app, '.yaml-tab .error-banner');
    assert.equal(await banner.getText(), 'metadata.name cannot be changed');
    assert.ok((await editorText(app)).includes('name: web-2'));
    assert.equal(await app.driver.findElement(By.css('.subbar .muted')).getText(), 'Unsaved changes');

    // A theme switch swaps the editor's colours in place: the undo history is still there.
    const background = async () =>
      (await app.page(`return getComputedStyle(document.querySelector('.yaml-tab .cm-editor')).backgroundColor;`))
        .value;
    await store(app, `store.getState().set({ theme: 'dark' });`);
    await waitForBg(app, darkBg, 'dark');
    const dark = await background();
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'light');
    assert.notEqual(await background(), dark);
    await app.driver.findElement(By.css('.yaml-tab .cm-content')).click();
    await withCtrl(app, 'z');
    await app.driver.wait(async () => !(await editorText(app)).includes('name: web-2'), 5_000, 'undo did nothing');
    assert.ok((await editorText(app)).includes('name: web-1'));
    await gone(app, '.subbar .muted');
  });

  it('applies a two-document manifest to the cluster', async () => {
    await store(app, `store.getState().closeDetail();`);
    await app.driver.findElement(By.css('button[title="Apply YAML"]')).click();
    await located(app, '.dialog.apply-yaml .cm-editor');
    assert.equal(await app.driver.findElement(By.css('.apply-yaml select')).getAttribute('value'), cluster);
    assert.ok((await editorText(app, '.apply-yaml')).startsWith('apiVersion: v1\nkind: ConfigMap'));
    await app.driver.findElement(By.css('.apply-yaml .cm-content')).click();
    await withCtrl(app, 'a');
    await press(app, Key.DELETE);
    const lines = [
      'apiVersion: v1',
      'kind: ConfigMap',
      'metadata: {name: a}',
      'data: {k: v}',
      '---',
      'apiVersion: apps/v1',
      'kind: Deployment',
      'metadata: {name: b}',
      'spec: {replicas: 1, selector: {matchLabels: {app: b}}, template: {metadata: {labels: {app: b}}, spec: {containers: [{name: b, image: registry.example/b:1}]}}}',
    ];
    for (const line of lines) await press(app, line, Key.ENTER);
    const typed = await editorText(app, '.apply-yaml');
    assert.equal(
      typed
        .split('\n')
        .map((line) => line.trimStart())
        .join('\n'),
      `${lines.join('\n')}\n`,
    );
    await button(app, 'Apply (server-side)').click();
    const outcome = async () =>
      (
        await app.page(`return document.querySelector('.apply-yaml') === null ? 'closed'
      : document.querySelector('.apply-yaml .error-banner')?.textContent ?? null;`)
      ).value;
    await app.driver.wait(async () => (await outcome()) !== null, 30_000, 'the apply never ended');
    assert.equal(await outcome(), 'closed');
    assert.ok((await toasts(app)).includes('Applied configmap/a, deployment/b'), JSON.stringify(await toasts(app)));
    assert.equal(JSON.parse(await kubectl('get', 'configmap', 'a', '-n', 'default', '-o', 'json')).data.k, 'v');
    assert.equal(JSON.parse(await kubectl('get', 'deployment', 'b', '-n', 'default', '-o', 'json')).spec.replicas, 1);
    // The text outlives the dialog.
    await app.driver.findElement(By.css('button[title="Apply YAML"]')).click();
    await located(app, '.dialog.apply-yaml .cm-editor');
    assert.ok((await editorText(app, '.apply-yaml')).includes('metadata: {name: b}'));
    await inBothThemes(app, 'apply-yaml');
    await app.driver.findElement(By.css('.apply-yaml .cm-content')).click();
    await press(app, Key.ESCAPE);
    await gone(app, '.dialog.apply-yaml');
  });
});
