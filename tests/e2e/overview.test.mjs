// The cluster overview in the real window against three simulated clusters: "calm" (a few healthy objects),
// "silent" (takes connections and never answers) and "ailing" (failing pods, nodes and jobs). The cards' figures
// are checked against kubectl's view of the same clusters; a pod that recovers in the simulator leaves the
// attention list at the next issue load. Screenshots of the overview in both themes, and of the onboarding.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { darkBg, lightBg, screenshot, store, waitForBg } from './screens.mjs';

// A copy of a simulator's kubeconfig with only the named contexts (the simulator writes one per kind of user).
function keepContexts(text, names) {
  const lines = text.split('\n');
  const start = lines.indexOf('contexts:');
  const end = lines.findIndex((line) => line.startsWith('current-context:'));
  const entries = [];
  for (const line of lines.slice(start + 1, end)) {
    if (line.startsWith('- ')) entries.push([line]);
    else entries.at(-1).push(line);
  }
  const kept = entries.filter((entry) => names.includes(JSON.parse(entry[0].slice('- name: '.length))));
  return [...lines.slice(0, start + 1), ...kept.flat(), ...lines.slice(end)].join('\n');
}

const kubectl = (kubeconfig, context, ...args) =>
  execFileSync('kubectl', ['--kubeconfig', kubeconfig, '--context', context, ...args], { encoding: 'utf8' });
const lineCount = (text) => text.split('\n').filter((line) => line.trim() !== '').length;

// What kubectl sees of a cluster, as the card should show it.
function kubectlFigures(kubeconfig, context) {
  const nodes = kubectl(kubeconfig, context, 'get', 'nodes', '--no-headers').trim().split('\n');
  const ready = nodes.filter((line) => line.trim().split(/\s+/)[1].split(',').includes('Ready')).length;
  return {
    nodes: `${ready}/${nodes.length}`,
    pods: lineCount(kubectl(kubeconfig, context, 'get', 'pods', '-A', '--no-headers')),
    namespaces: lineCount(kubectl(kubeconfig, context, 'get', 'namespaces', '--no-headers')),
    version: JSON.parse(kubectl(kubeconfig, context, 'get', '--raw', '/version')).gitVersion,
    notReady: nodes.length - ready,
  };
}

const card = (app, context) => app.driver.findElement(By.css(`.card[data-context="${context}"]`));
const waitForCard = (app, context, state, ms) =>
  app.driver.wait(
    until.elementLocated(By.css(`.card.${state}[data-context="${context}"]`)),
    ms,
    `the card of ${context} did not turn ${state}`,
  );
// Read as text content: the driver gives no text for what lies outside the scrolled view.
const textOf = (element) => element.getDriver().executeScript('return arguments[0].textContent;', element);
const text = async (element, css) => textOf(await element.findElement(By.css(css)));
const attentionNames = async (app) => {
  const names = await app.driver.findElements(By.css('.attention-row .attention-what b'));
  return Promise.all(names.map(textOf));
};

describe('cluster overview', () => {
  let calm;
  let ailing;
  let dir;
  let kubeconfigs;
  let app;
  before(async () => {
    calm = await startSimulator(['--clusters', '2', '--names', 'calm,silent', '--scenario', 'basic']);
    ailing = await startSimulator(['--clusters', '1', '--names', 'ailing', '--scenario', 'health']);
    await calm.call('POST', '/clusters/silent/listener', { state: 'silent' });
    dir = mkdtempSync(join(tmpdir(), 'qm-e2e-overview-'));
    kubeconfigs = { calm: join(dir, 'calm.yaml'), ailing: join(dir, 'ailing.yaml') };
    writeFileSync(kubeconfigs.calm, keepContexts(readFileSync(calm.kubeconfig, 'utf8'), ['calm', 'silent']));
    writeFileSync(kubeconfigs.ailing, keepContexts(readFileSync(ailing.kubeconfig, 'utf8'), ['ailing']));
    app = await startApp({ env: { KUBECONFIG: `${kubeconfigs.calm}:${kubeconfigs.ailing}` } });
    await waitForCard(app, 'ailing', 'ok', 20_000);
  });
  after(async () => {
    await app?.close();
    await calm?.stop();
    await ailing?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('shows a card per cluster with the figures kubectl sees', async () => {
    const cards = await app.driver.findElements(By.css('.card'));
    assert.deepEqual(await Promise.all(cards.map((c) => c.getAttribute('data-context'))), ['ailing', 'calm', 'silent']);
    for (const [context, kubeconfig] of [
      ['calm', kubeconfigs.calm],
      ['ailing', kubeconfigs.ailing],
    ]) {
      const expected = kubectlFigures(kubeconfig, context);
      const shown = await waitForCard(app, context, 'ok', 10_000);
      const values = await Promise.all((await shown.findElements(By.css('.card-metrics b'))).map(textOf));
      assert.deepEqual(
        values,
        [expected.nodes, expected.pods.toLocaleString('en-US'), String(expected.namespaces)],
        `figures of ${context}`,
      );
      assert.match(await text(shown, '.card-foot .mono'), new RegExp(`^${expected.version} · \\d+ ms$`));
      assert.match(await text(shown, '.card-sub'), /^https:\/\/127\.0\.0\.1:\d+$/);
      if (context === 'ailing') {
        assert.ok(expected.notReady > 1, 'the health scenario has nodes that are not ready');
        assert.equal(await text(shown, '.card-foot .warn'), `${expected.notReady} nodes not ready`);
        assert.match(await shown.getAttribute('class'), /\battn\b/);
      } else {
        await app.driver.wait(
          async () => (await text(shown, '.card-foot > span')) === 'Healthy',
          10_000,
          'the calm cluster was not found healthy',
        );
      }
    }
  });

  it("lists the simulator's failures: nodes first, then the most recent pods and jobs, 30 rows and the rest counted", async () => {
    await app.driver.wait(until.elementLocated(By.css('.attention-row')), 10_000);
    const names = await attentionNames(app);
    assert.equal(names.length, 30);
    assert.deepEqual(names.slice(0, 3).sort(), [
      'err-node-not-ready',
      'err-node-not-ready-cordoned',
      'err-node-unknown',
    ]);
    for (const name of ['err-crash-loop', 'err-image-pull-backoff', 'err-evicted', 'err-job-failed']) {
      assert.ok(names.includes(name), `${name} is not listed`);
    }
    assert.ok(!names.some((name) => name.startsWith('near-')), 'a near miss is listed');
    // the core answers at most 50 issues of a cluster
    assert.equal(await text(app.driver, '.attention-more'), 'and 20 more');
    const node = await app.driver.findElement(By.css('.attention-row'));
    assert.equal(await node.findElement(By.css('.hdot')).getAttribute('class'), 'hdot warn');
    assert.equal(await text(node, ':scope > .muted'), 'ailing · node');
    const job = await app.driver.findElement(
      By.xpath('//button[contains(@class,"attention-row") and .//b="err-job-failed"]'),
    );
    assert.equal(await job.findElement(By.css('.hdot')).getAttribute('class'), 'hdot error');
    assert.equal(await text(job, '.attention-what'), 'err-job-failed Failed');
    assert.equal(await text(job, ':scope > .muted'), 'ailing · team-a');
    assert.match(await text(job, '.attention-when'), /^3h\d*m?$/);
  });

  it('is drawn in both themes', async () => {
    await waitForCard(app, 'silent', 'error', 30_000);
    // The list first, then the cards below it.
    const scrollTo = (where) =>
      app.page(`const body = document.querySelector('.ov-body');
      body.scrollTop = ${where === 'top' ? 0 : 'body.scrollHeight'}; return true;`);
    for (const [theme, bg] of [
      ['dark', darkBg],
      ['light', lightBg],
    ]) {
      await store(app, `store.getState().set({ theme: '${theme}' });`);
      await waitForBg(app, bg, `the ${theme} theme`);
      await scrollTo('top');
      await screenshot(app, `overview-${theme}.png`);
      await scrollTo('bottom');
      await screenshot(app, `overview-cards-${theme}.png`);
    }
    await scrollTo('top');
  });

  it('the cluster that never answers shows its failure, and Retry probes it again without opening it', async () => {
    const silent = await waitForCard(app, 'silent', 'error', 30_000);
    assert.equal(await text(silent, '.card-msg-text'), 'Cannot reach the API server: connection timed out after 10 s');
    const summary = await text(app.driver, '.ov-head .muted');
    assert.match(
      summary,
      /^2 connected · 1 need attention · 1 unreachable · \d+ nodes · \d+ pods( · checked \d+s ago)?$/,
    );

    await calm.call('POST', '/clusters/silent/listener', { state: 'open' });
    await silent.findElement(By.xpath('.//button[normalize-space()="Retry"]')).click();
    await waitForCard(app, 'silent', 'ok', 15_000);
    assert.equal((await store(app, 'return store.getState().view;')).value, 'overview');
  });

  it('a pod that recovers leaves the list at the next issue load', async () => {
    const pod = JSON.parse(
      kubectl(kubeconfigs.ailing, 'ailing', 'get', 'pod', '-n', 'demo', 'err-crash-loop', '-o', 'json'),
    );
    assert.ok((await attentionNames(app)).includes('err-crash-loop'));
    // Shorter than the minute the overview waits between loads, so that the test need not wait that long.
    await store(app, `store.getState().set({ issueRefreshMs: 2_000 });`);
    const at = Date.now();
    pod.status = {
      phase: 'Running',
      conditions: [{ type: 'Ready', status: 'True' }],
      containerStatuses: [
        {
          name: 'app',
          image: 'example/app:1',
          ready: true,
          started: true,
          restartCount: 4,
          state: { running: { startedAt: new Date().toISOString() } },
        },
      ],
    };
    delete pod.metadata.resourceVersion;
    await ailing.call('POST', '/clusters/ailing/objects', { resource: 'pods', object: pod });
    await app.driver.wait(
      async () => !(await attentionNames(app)).includes('err-crash-loop'),
      10_000,
      'the recovered pod stayed in the list',
    );
    assert.ok(Date.now() - at < 10_000);
    await store(app, `store.getState().set({ issueRefreshMs: 60_000 });`);
  });

  it('a row opens its object on its cluster, and a card opens its cluster', async () => {
    const job = await app.driver.findElement(
      By.xpath('//button[contains(@class,"attention-row") and .//b="err-job-failed"]'),
    );
    await job.click();
    const opened = (
      await store(
        app,
        `const s = store.getState();
      return { view: s.view, contexts: s.contexts, namespace: s.namespace, kind: s.kind.kind, tab: s.detail?.tab,
        ref: s.detail?.ref };`,
      )
    ).value;
    assert.deepEqual(opened, {
      view: 'resources',
      contexts: ['ailing'],
      namespace: 'team-a',
      kind: 'Job',
      tab: 'overview',
      ref: {
        context: 'ailing',
        namespace: 'team-a',
        name: 'err-job-failed',
        kind: { group: 'batch', version: 'v1', kind: 'Job', plural: 'jobs', namespaced: true },
      },
    });
    const title = await app.driver.wait(until.elementLocated(By.css('.detail .detail-title')), 10_000);
    assert.equal(await text(title, '.obj-name'), 'err-job-failed');
    assert.equal(await text(title, '.muted'), 'ailing / team-a');
    await screenshot(app, 'overview-issue-opened-light.png');

    await store(app, `store.getState().set({ view: 'overview', detail: null });`);
    await card(app, 'calm').click();
    const state = (await store(app, 'const s = store.getState(); return { view: s.view, contexts: s.contexts };'))
      .value;
    assert.deepEqual(state, { view: 'resources', contexts: ['calm'] });
  });
});

describe('cluster overview without contexts', () => {
  let dir;
  let app;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qm-e2e-onboarding-'));
    writeFileSync(join(dir, 'empty.yaml'), 'apiVersion: v1\nkind: Config\n');
    app = await startApp({ env: { KUBECONFIG: join(dir, 'empty.yaml') } });
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it('offers to connect clusters', async () => {
    const onboarding = await app.driver.wait(until.elementLocated(By.css('.onboarding')), 15_000);
    assert.equal(
      await text(onboarding, 'p'),
      `Quillmarsh reads the same kubeconfig files as kubectl. No contexts were found in ${join(dir, 'empty.yaml')}.`,
    );
    await onboarding.findElement(By.xpath('.//button[normalize-space()="Add a kubeconfig file…"]')).click();
    await app.driver.wait(until.elementLocated(By.css('.dialog.settings')), 5_000);
    await store(app, `store.getState().set({ settingsOpen: false, theme: 'dark' });`);
    await waitForBg(app, darkBg, 'the dark theme');
    await screenshot(app, 'overview-onboarding-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'the light theme');
    await screenshot(app, 'overview-onboarding-light.png');
  });
});
