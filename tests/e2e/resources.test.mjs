// The resource table in the real window against two simulated clusters: rows of both, a live change, filter, sort,
// keys, the row menu, and actions that reach the simulator (scale, cordon, delete with the typed name on a
// production-named cluster); screenshots of the pods and nodes tables in both themes.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { darkBg, lightBg, screenshot, store, waitForBg } from './screens.mjs';

const run = promisify(execFile);
const kinds = {
  pods: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  deployments: { group: 'apps', version: 'v1', kind: 'Deployment', plural: 'deployments', namespaced: true },
  nodes: { group: '', version: 'v1', kind: 'Node', plural: 'nodes', namespaced: false },
};

describe('resource table', () => {
  let simulator;
  let app;
  const kubectl = async (context, ...args) =>
    (await run('kubectl', ['--kubeconfig', simulator.kubeconfig, '--context', context, ...args])).stdout;

  // What the table shows: header titles, and per row its cells' texts.
  const table = async () =>
    (
      await app.page(`return {
      headers: [...document.querySelectorAll('.th')].map((th) => th.textContent),
      rows: [...document.querySelectorAll('.tr')].map((tr) => [...tr.querySelectorAll('.td')].map((td) => td.textContent)),
      count: document.querySelector('.count')?.textContent,
      selected: document.querySelector('.tr.selected .name')?.textContent ?? null,
    };`)
    ).value;
  const waitForTable = async (what, predicate, ms = 15_000) => {
    let shown;
    await app.driver
      .wait(async () => predicate((shown = await table())), ms, `the table never showed ${what}`)
      .catch((error) => {
        throw new Error(`${error.message}; it showed ${JSON.stringify(shown)}`);
      });
    return shown;
  };
  const rowElement = (name) =>
    app.driver.findElement(
      By.xpath(`//div[contains(@class,"tr ")][.//div[contains(@class,"name") and normalize-space()="${name}"]]`),
    );
  const open = (contexts, kind, namespace = '') =>
    store(
      app,
      `store.getState().openResources(${JSON.stringify(contexts)}, ${JSON.stringify(kind)}, ${JSON.stringify(namespace)});
      store.getState().set({ filter: '', detail: null });`,
    );
  const keys = (...sequence) =>
    app.driver
      .actions()
      .sendKeys(...sequence)
      .perform();
  const column = (shown, title) => shown.headers.indexOf(title);

  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'alpha-prod,beta', '--scenario', 'basic']);
    app = await startApp({ simulator });
    await app.driver.wait(until.elementLocated(By.css('.ctx-item')), 15_000);
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it('shows the pods of both clusters, the Cluster column first, as kubectl lists them', async () => {
    const expected = [];
    for (const context of ['alpha-prod', 'beta']) {
      const names = (await kubectl(context, 'get', 'pods', '-A', '-o', 'name')).split('\n').filter(Boolean);
      expected.push(...names.map((name) => `${context} ${name.replace('pod/', '')}`));
    }
    await open(['alpha-prod', 'beta'], kinds.pods);
    const shown = await waitForTable(`${expected.length} pods`, (t) => t.rows.length === expected.length);
    assert.deepEqual(shown.headers.slice(0, 3), ['Cluster', 'Name', 'Namespace']);
    assert.equal(shown.headers.at(-1), 'Age');
    assert.deepEqual(shown.rows.map((cells) => `${cells[0]} ${cells[1]}`).sort(), expected.sort());
    assert.equal(shown.count, String(expected.length));
    // The chips: one per cluster, each with its remove button; the production strip above.
    assert.equal((await app.driver.findElements(By.css('.ctx-chips .chip button[aria-label="Remove"]'))).length, 2);
    assert.equal(await app.driver.findElement(By.css('.env-strip')).getAttribute('class'), 'env-strip env-prod');

    await store(app, `store.getState().set({ theme: 'dark' });`);
    await waitForBg(app, darkBg, 'theme "dark"');
    await screenshot(app, 'table-pods-two-clusters-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light"');
    await screenshot(app, 'table-pods-two-clusters-light.png');
  });

  it('a change in the simulator shows in its row', async () => {
    const [name] = (await kubectl('beta', 'get', 'pods', '-n', 'demo', '-o', 'name')).split('\n');
    const pod = JSON.parse(await kubectl('beta', 'get', name, '-n', 'demo', '-o', 'json'));
    pod.status.podIP = '10.99.0.7';
    pod.status.podIPs = [{ ip: '10.99.0.7' }];
    await simulator.call('POST', '/clusters/beta/objects', { resource: 'pods', object: pod });
    await waitForTable('the new IP', (t) =>
      t.rows.some(
        (cells) => cells[0] === 'beta' && cells[1] === pod.metadata.name && cells[column(t, 'IP')] === '10.99.0.7',
      ),
    );
  });

  it('filters by words, sorts by a header click, and moves the selection with the keys', async () => {
    const all = await table();
    const total = all.rows.length;
    await app.driver.findElement(By.css('.resources .hint')).click(); // the page has the focus, no field has it
    await keys('/');
    const input = await app.driver.findElement(By.css('.filter input'));
    assert.equal(
      await app.driver.switchTo().activeElement().getAttribute('placeholder'),
      await input.getAttribute('placeholder'),
    );
    // The pods on one node: a word found in their Node cell only.
    await keys('worker-1');
    const onNode = all.rows.filter((cells) => cells[column(all, 'Node')] === 'worker-1');
    assert.ok(onNode.length > 1 && onNode.length < total, `${onNode.length} of ${total} pods on worker-1`);
    const filtered = await waitForTable('the pods on worker-1', (t) => t.rows.length === onNode.length);
    assert.equal(filtered.count, `${onNode.length} / ${total}`);

    const names = (t) => t.rows.map((cells) => cells[1]);
    const ascending = [...names(filtered)].sort((a, b) => a.localeCompare(b, undefined, { numeric: true }));
    assert.deepEqual(names(filtered), ascending);
    await app.driver.findElement(By.xpath('//div[contains(@class,"th") and normalize-space()="Name"]')).click();
    const descending = await waitForTable('names descending', (t) => names(t)[0] === ascending.at(-1));
    assert.deepEqual(names(descending), [...ascending].reverse());

    // ArrowDown leaves the filter and selects the first row; j, k and End move it.
    await input.sendKeys(Key.ARROW_DOWN);
    await waitForTable('the first row selected', (t) => t.selected === names(descending)[0]);
    await keys('j', 'j', 'k');
    await waitForTable('the second row selected', (t) => t.selected === names(descending)[1]);
    await keys(Key.END);
    await waitForTable('the last row selected', (t) => t.selected === names(descending).at(-1));
    await keys(Key.ENTER);
    const detail = (await store(app, `return store.getState().detail;`)).value;
    const last = descending.rows.at(-1);
    assert.deepEqual([detail.tab, detail.ref.context, detail.ref.name], ['overview', last[0], last[1]]);
    await keys(Key.ESCAPE);
    assert.equal((await store(app, `return store.getState().detail;`)).value, null);
    // Escape again empties the filter.
    await keys(Key.ESCAPE);
    await waitForTable('every row again', (t) => t.rows.length === total && t.count === String(total));
  });

  it("the row menu lists the row's actions and closes on a click elsewhere", async () => {
    const [first] = (await table()).rows;
    await app.driver
      .actions()
      .contextClick(await rowElement(first[1]))
      .perform();
    const menu = await app.driver.wait(until.elementLocated(By.css('.menu')), 5_000);
    const labels = await Promise.all((await menu.findElements(By.css('button'))).map((b) => b.getText()));
    // Each label with its key beside it.
    assert.deepEqual(labels, ['Details↵', 'LogsL', 'ShellS', 'Edit YAMLE', 'Events', 'Copy nameC', 'Delete⌫']);
    assert.equal((await table()).selected, first[1]);
    await app.driver.findElement(By.css('.resources .hint')).click();
    await app.driver.wait(until.stalenessOf(menu), 5_000);
  });

  it('Scale… to 0 from the menu reaches the simulator', async () => {
    await open(['beta'], kinds.deployments, 'demo');
    await waitForTable('the deployments of demo', (t) => t.rows.some((cells) => cells[0] === 'web'));
    await app.driver
      .actions()
      .contextClick(await rowElement('web'))
      .perform();
    await (
      await app.driver.wait(
        until.elementLocated(By.xpath('//div[@class="menu"]/button[starts-with(normalize-space(),"Scale")]')),
        5_000,
      )
    ).click();
    const dialog = await app.driver.wait(until.elementLocated(By.css('.dialog')), 10_000);
    assert.equal(await dialog.findElement(By.css('h2')).getText(), 'Scale deployment/web in demo');
    const answer = await dialog.findElement(By.css('input'));
    await app.driver.wait(async () => (await answer.getAttribute('value')) === '5', 5_000, 'no suggested count');
    await answer.clear();
    await answer.sendKeys('0');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Scale"]')).click();
    await app.driver.wait(
      async () =>
        (await kubectl('beta', 'get', 'deployment', 'web', '-n', 'demo', '-o', 'jsonpath={.spec.replicas}')) === '0',
      10_000,
      'the deployment was not scaled to 0',
    );
    await app.driver.wait(
      until.elementLocated(By.xpath('//div[contains(@class,"toast")][contains(.,"Scaled web to 0")]')),
      5_000,
    );
  });

  it('cordon shows SchedulingDisabled; the nodes table in both themes', async () => {
    await open(['beta'], kinds.nodes);
    const shown = await waitForTable('the nodes', (t) => t.rows.some((cells) => cells[0] === 'worker-3'));
    assert.equal(shown.headers.includes('Namespace'), false);
    assert.equal((await app.driver.findElements(By.css('.ns-select'))).length, 0);
    await app.driver
      .actions()
      .contextClick(await rowElement('worker-3'))
      .perform();
    await (
      await app.driver.wait(
        until.elementLocated(By.xpath('//div[@class="menu"]/button[normalize-space()="Cordon"]')),
        5_000,
      )
    ).click();
    await waitForTable('worker-3 cordoned', (t) =>
      t.rows.some((cells) => cells[0] === 'worker-3' && cells[column(t, 'Status')] === 'Ready,SchedulingDisabled'),
    );
    assert.match(await kubectl('beta', 'get', 'node', 'worker-3', '-o', 'jsonpath={.spec.unschedulable}'), /true/);

    await store(app, `store.getState().set({ theme: 'dark' });`);
    await waitForBg(app, darkBg, 'theme "dark"');
    await screenshot(app, 'table-nodes-dark.png');
    await store(app, `store.getState().set({ theme: 'light' });`);
    await waitForBg(app, lightBg, 'theme "light"');
    await screenshot(app, 'table-nodes-light.png');
  });

  it('Delete on a production-named cluster confirms only once the name is typed', async () => {
    await open(['alpha-prod'], kinds.pods, 'demo');
    const shown = await waitForTable('the pods of demo', (t) => t.rows.length > 0);
    const name = shown.rows[0][0];
    await (await rowElement(name)).click();
    await keys(Key.DELETE);
    const dialog = await app.driver.wait(until.elementLocated(By.css('.dialog')), 5_000);
    assert.equal(await dialog.findElement(By.css('h2')).getText(), `Delete pod/${name} in demo?`);
    assert.equal(await dialog.findElement(By.css('p')).getText(), 'Context: alpha-prod. This cannot be undone.');
    const confirm = await dialog.findElement(By.xpath('.//button[normalize-space()="Delete"]'));
    assert.equal(await confirm.isEnabled(), false);
    const typed = await dialog.findElement(By.css('input'));
    await typed.sendKeys(name.slice(0, -1));
    assert.equal(await confirm.isEnabled(), false);
    await typed.sendKeys(name.slice(-1));
    assert.equal(await confirm.isEnabled(), true);
    await confirm.click();
    // The pod ends as pods do: marked for deletion, shown Terminating, until its grace period is over.
    await waitForTable(`${name} terminating`, (t) =>
      t.rows.some((cells) => cells[0] === name && cells[column(t, 'Status')] === 'Terminating'),
    );
    assert.notEqual(
      await kubectl('alpha-prod', 'get', 'pod', name, '-n', 'demo', '-o', 'jsonpath={.metadata.deletionTimestamp}'),
      '',
    );
  });
});
