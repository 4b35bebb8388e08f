// CPU and memory in the real window against two simulated clusters, one serving the metrics API and one without
// it: the usage columns come and go with the metrics, nodes show usage against their capacity (or "–" without
// metrics), and the capacity panel above the Nodes table lists the busiest pods; screenshots in both themes.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { darkBg, lightBg, screenshot, store, waitForBg } from './screens.mjs';

const run = promisify(execFile);
const kinds = {
  pods: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  nodes: { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false },
};

describe('usage views', () => {
  let simulator;
  let app;
  const kubectl = async (context, ...args) =>
    (await run('kubectl', ['--kubeconfig', simulator.kubeconfig, '--context', context, ...args])).stdout;

  // The table's headers, each row's cells by header, and the capacity panel's text.
  const shown = async () =>
    (
      await app.page(`
      const headers = [...document.querySelectorAll('.th')].map((th) => th.textContent);
      const rows = [...document.querySelectorAll('.tr')].map((tr) =>
        Object.fromEntries([...tr.querySelectorAll('.td')].map((td, i) => [headers[i], td.textContent])));
      return { headers, rows, capacity: document.querySelector('.capacity')?.textContent ?? null,
        topPods: [...document.querySelectorAll('.top-pod .top-name')].map((name) => name.textContent),
        usageSampled: Object.keys(window.__qmStore.getState().usage) };`)
    ).value;
  const waitFor = async (what, predicate, ms = 20_000) => {
    let last;
    await app.driver
      .wait(async () => predicate((last = await shown())), ms, `never showed ${what}`)
      .catch((error) => {
        throw new Error(`${error.message}; it showed ${JSON.stringify(last)}`);
      });
    return last;
  };
  const open = (contexts, kind) =>
    store(
      app,
      `store.getState().openResources(${JSON.stringify(contexts)}, ${JSON.stringify(kind)}, '');
      store.getState().set({ filter: '', detail: null });`,
    );

  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'metered,plain', '--scenario', 'basic']);
    await simulator.call('PATCH', '/clusters/metered/switches', { metrics: 'serve' });
    app = await startApp({ simulator });
    await app.driver.wait(until.elementLocated(By.css('.ctx-item')), 15_000);
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it('kubectl reads the metrics of one cluster and finds none on the other', async () => {
    assert.match(await kubectl('metered', 'top', 'nodes', '--no-headers'), /\d+m\s+\d+%\s+\d+Mi\s+\d+%/);
    await assert.rejects(kubectl('plain', 'top', 'nodes'), /Metrics API not available/);
  });

  it('pods: the CPU and Memory columns show only where a shown cluster has metrics', async () => {
    await open(['plain'], kinds.pods);
    const plain = await waitFor(
      'the plain cluster sampled',
      (t) => t.rows.length > 0 && t.usageSampled.includes('plain'),
    );
    assert.ok(!plain.headers.includes('CPU') && !plain.headers.includes('Memory'), JSON.stringify(plain.headers));

    await open(['metered'], kinds.pods);
    const metered = await waitFor('usage columns', (t) => t.headers.includes('CPU') && t.rows.some((r) => r.CPU));
    assert.deepEqual(metered.headers.slice(-3), ['CPU', 'Memory', 'Age']);
    for (const row of metered.rows.filter((r) => r.CPU)) {
      assert.match(row.CPU, /^(\d+m|\d+\.\d+)/, JSON.stringify(row));
      assert.match(row.Memory, /^\d+(\.\d)? (Mi|Gi)/, JSON.stringify(row));
    }
    // The seeded pods carry limits, requests only, or neither: each shows its own kind of cell.
    assert.ok(
      metered.rows.some((r) => /%$/.test(r.CPU)),
      'some pod has a CPU share',
    );
    assert.ok(metered.rows.some((r) => /no limit/.test(r.Memory) || /%$/.test(r.Memory)));
    for (const theme of ['dark', 'light']) {
      await store(app, `store.getState().set({ theme: '${theme}' });`);
      await waitForBg(app, theme === 'dark' ? darkBg : lightBg, `theme "${theme}"`);
      await screenshot(app, `usage-pods-${theme}.png`);
    }

    await open(['metered', 'plain'], kinds.pods);
    const both = await waitFor(
      'both clusters with usage columns',
      (t) => t.headers.includes('CPU') && t.rows.some((r) => r.Cluster === 'plain') && t.rows.some((r) => r.CPU),
    );
    assert.ok(both.rows.filter((r) => r.Cluster === 'plain').every((r) => r.CPU === '' && r.Memory === ''));

    await open(['plain'], kinds.pods);
    await waitFor('the columns gone again', (t) => t.rows.length > 0 && !t.headers.includes('CPU'));

    // The same cluster losing its metrics server and getting it back; the next sample is taken at once rather
    // than after the sampler's period.
    await open(['metered'], kinds.pods);
    await waitFor('usage columns of the metered cluster', (t) => t.headers.includes('CPU'));
    const resample = () => store(app, `await store.getState().sampleUsage('metered');`);
    await simulator.call('PATCH', '/clusters/metered/switches', { metrics: 'absent' });
    await resample();
    await waitFor('no usage columns once metrics are gone', (t) => t.rows.length > 0 && !t.headers.includes('CPU'));
    await simulator.call('PATCH', '/clusters/metered/switches', { metrics: 'serve' });
    await resample();
    await waitFor('usage columns back with the metrics', (t) => t.headers.includes('CPU') && t.rows.some((r) => r.CPU));
  });

  it('nodes without metrics: requests and capacity, "–" for usage, and top pods need metrics-server', async () => {
    const nodes = (await kubectl('plain', 'get', 'nodes', '-o', 'name')).split('\n').filter(Boolean);
    const allocatable = await kubectl('plain', 'get', nodes[0], '-o', 'jsonpath={.status.allocatable.cpu}');
    await open(['plain'], kinds.nodes);
    const t = await waitFor('node usage cells', (t) => t.headers.includes('CPU') && t.rows.length === nodes.length);
    const cores = (Number.parseInt(allocatable, 10) / (allocatable.endsWith('m') ? 1000 : 1)).toFixed(2);
    assert.ok(
      t.rows.every((r) => r.CPU.startsWith('– / ') && r.Memory.startsWith('– / ')),
      JSON.stringify(t.rows),
    );
    assert.ok(
      t.rows.some((r) => r.CPU.startsWith(`– / ${cores}`)),
      `${allocatable} as ${cores}`,
    );
    assert.match(t.capacity, /CPU[\d.]+ allocatable/);
    assert.match(t.capacity, /Needs metrics-server\./);
    assert.doesNotMatch(t.capacity, /used ·|NaN|Infinity/);
  });

  it('nodes with metrics: usage against capacity, the busiest pods by cluster; removing a cluster drops its share', async () => {
    await open(['metered'], kinds.nodes);
    const t = await waitFor(
      'measured node cells',
      (t) => t.rows.length > 0 && t.rows.every((r) => /^\d/.test(r.CPU ?? '')),
    );
    assert.match(t.capacity, /CPU\d+%used · /);
    // The node poll lists pods once the sampler has recorded them, at the latest one period later.
    await waitFor('top pods', (t) => t.topPods.length > 0, 40_000);

    await open(['metered', 'plain'], kinds.nodes);
    const both = await waitFor(
      'nodes of both clusters and top pods with their cluster',
      (t) =>
        t.rows.some((r) => r.Cluster === 'plain' && r.CPU) &&
        t.topPods.length > 0 &&
        t.topPods.every((name) => / metered · /.test(name)),
    );
    assert.ok(both.rows.filter((r) => r.Cluster === 'plain').every((r) => r.CPU.startsWith('– / ')));
    assert.ok(both.rows.filter((r) => r.Cluster === 'metered').every((r) => /^\d/.test(r.CPU)));
    const rowHeight = (await app.page(`return document.querySelector('.tr').getBoundingClientRect().height;`)).value;
    assert.equal(rowHeight, 44);

    await store(app, `store.getState().set({ theme: 'dark' });`);
    await waitForBg(app, darkBg, 'theme "dark"');
    await screenshot(app, 'usage-nodes-capacity-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light"');
    await screenshot(app, 'usage-nodes-capacity-light.png');

    const [remove] = await app.driver.findElements(
      By.xpath('//span[contains(@class,"chip")][normalize-space()="plain"]//button[@aria-label="Remove"]'),
    );
    await remove.click();
    await waitFor(
      'only the metered cluster, its top pods without a cluster name',
      (t) =>
        t.rows.length > 0 &&
        t.rows.every((r) => r.Cluster === undefined) &&
        t.topPods.length > 0 &&
        t.topPods.every((name) => !/ metered · /.test(name)),
    );
  });
});
