// A pod's Resources tab in the real window against the simulator: the text for a cluster without metrics-server,
// then, once the metrics API answers, the CPU and memory charts filling in from two samples, with the pod's request
// and limit as reference lines and its container's figures. Screenshots of the filled tab, with the tip of a
// hovered sample, in both themes go under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { inBothThemes, store } from './screens.mjs';

const created = new Date(Date.now() - 3_600_000).toISOString().replace(/\.\d+Z$/, 'Z');
const webPod = {
  metadata: { name: 'web-1', namespace: 'default', labels: { app: 'web' }, creationTimestamp: created },
  spec: {
    nodeName: 'node-a',
    containers: [
      {
        name: 'web',
        image: 'registry.example/web:1',
        resources: { requests: { cpu: '100m', memory: '64Mi' }, limits: { cpu: '500m', memory: '128Mi' } },
      },
    ],
  },
  status: {
    phase: 'Running',
    podIP: '10.1.0.5',
    conditions: [{ type: 'Ready', status: 'True', lastTransitionTime: created }],
    containerStatuses: [{ name: 'web', ready: true, restartCount: 0, state: { running: { startedAt: created } } }],
  },
};
const noMetricsText =
  "This cluster has no metrics-server, so CPU and memory usage aren't available. Most managed " +
  'clusters (GKE, EKS, AKS) include it; elsewhere it can be installed from kubernetes-sigs/metrics-server.';

const located = (app, css, ms = 15_000) => app.driver.wait(until.elementLocated(By.css(css)), ms, `nothing at ${css}`);
const texts = async (app, css) =>
  (await app.page(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`)).value;

describe("a pod's Resources tab", () => {
  let simulator;
  let app;
  let cluster;

  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty', '--metrics', 'absent']);
    cluster = simulator.clusters[0].name;
    await simulator.call('POST', `/clusters/${cluster}/objects`, { resource: 'pods', object: webPod });
    app = await startApp({ simulator });
    await located(app, '.ctx-item');
    // The history is asked every second instead of every 15 s, so that a new sample shows without a long wait.
    await store(
      app,
      `store.getState().openResources([${JSON.stringify(cluster)}]);
      store.getState().set({ theme: 'dark', historyPollMs: 1_000 });`,
    );
    // As a person opens it: Pods in the sidebar, the pod's row, Enter, then the tab.
    await app.driver
      .findElement(By.xpath('//button[contains(@class,"nav-item") and normalize-space()="Pods"]'))
      .click();
    const row = await app.driver.wait(
      until.elementLocated(
        By.xpath('//div[contains(@class,"tr ")][.//div[contains(@class,"name") and normalize-space()="web-1"]]'),
      ),
      15_000,
      'no row',
    );
    await row.click();
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await located(app, '.detail');
    await app.driver.findElement(By.xpath('//nav[@class="tabs"]/button[normalize-space()="Resources"]')).click();
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it('says so when the cluster has no metrics-server', async () => {
    await app.driver.wait(
      async () => (await texts(app, '.detail-body > .pad.muted'))[0] === noMetricsText,
      15_000,
      'no text for the missing metrics-server',
    );
  });

  it('fills its charts from two samples once the metrics API answers', async () => {
    await simulator.call('PATCH', `/clusters/${cluster}/switches`, { metrics: 'serve' });
    // The tab's next ask reads the pod's metrics once: its first sample, drawn as a single point.
    await located(app, '.usage-chart .uc-head b');
    // The app's usage sampler reads every pod's metrics; one read more is the pod's next sample.
    const usage = await app.invoke('pod_usage', { context: cluster });
    assert.equal(usage.value?.available, true, JSON.stringify(usage));
    const linePoints = async () =>
      (
        await app.page(
          `return [...document.querySelectorAll('.uc-line')].map((p) => p.getAttribute('d').split(/[ML]/).length - 1);`,
        )
      ).value;
    await app.driver.wait(
      async () => (await linePoints()).every((points) => points >= 2),
      15_000,
      'the charts never drew a line',
    );
    assert.deepEqual(await texts(app, '.uc-empty'), []);
    assert.deepEqual(await texts(app, '.uc-head h3'), ['CPU', 'Memory']);
    assert.deepEqual(await texts(app, '.uc-ref-label'), [
      'request 100m',
      'limit 500m',
      'request 64 Mi',
      'limit 128 Mi',
    ]);
    assert.deepEqual(await texts(app, '.segmented .on'), ['1h']);
    assert.deepEqual(await texts(app, '.res-container b'), ['web']);
    assert.equal((await texts(app, '.res-container .usage-cell')).length, 2);

    // The pointer over the middle of the CPU plot marks the nearest sample.
    const plot = await app.driver.findElement(By.css('.usage-chart svg'));
    await app.driver.actions().move({ origin: plot, x: 40, y: 0 }).perform();
    await located(app, '.uc-tip');
    assert.equal((await app.driver.findElements(By.css('.uc-cross'))).length, 1);
    await inBothThemes(app, 'pod-resources');

    await app.driver.findElement(By.xpath('//div[@class="segmented"]/button[normalize-space()="15m"]')).click();
    await app.driver.wait(
      async () => (await texts(app, '.usage-chart .uc-axis')).includes('\u221215 min'),
      10_000,
      'the range did not change',
    );
  });
});
