// The resource table in the real window with the detail panel beside it: Escape on every confirmation opened over
// the table answers the dialog alone, the header scrolls sideways with the rows, the panel leaves the table room at
// the smallest window, long texts end in an ellipsis, a cluster that cannot be reached says so in the body, and
// Apply YAML closes on Escape at once. Screenshots at 1440 x 900 and 960 x 600 in both themes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { inBothThemes, store } from './screens.mjs';

const kinds = {
  pods: { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true },
  deployments: { group: 'apps', version: 'v1', kind: 'Deployment', plural: 'deployments', namespaced: true },
  configmaps: { group: '', version: 'v1', kind: 'ConfigMap', plural: 'configmaps', namespaced: true },
};

// The fixture's times are fixed as this file loads; a slow set-up makes them older by the time a test reads them.
const loadedAt = Date.now();
const ago = (minutes) => new Date(loadedAt - minutes * 60_000).toISOString().replace(/\.\d+Z$/, 'Z');
function pod(name, node, status) {
  return {
    resource: 'pods',
    object: {
      metadata: { name, namespace: 'demo', labels: { app: 'api' }, creationTimestamp: ago(300) },
      spec: { nodeName: node, containers: [{ name: 'api', image: 'registry.example/api:1' }] },
      status: {
        phase: status.running ? 'Running' : 'Pending',
        podIP: '10.1.0.7',
        podIPs: [{ ip: '10.1.0.7' }],
        containerStatuses: [
          {
            name: 'api',
            ready: !!status.running,
            restartCount: status.restarts ?? 0,
            state: status.running ? { running: { startedAt: ago(60) } } : { waiting: { reason: status.waiting } },
            ...(status.restarts
              ? { lastState: { terminated: { exitCode: 1, reason: 'Error', finishedAt: ago(47) } } }
              : {}),
          },
        ],
      },
    },
  };
}
const deployment = {
  resource: 'deployments.apps',
  object: {
    metadata: { name: 'web', namespace: 'demo', labels: { app: 'web' } },
    spec: {
      replicas: 2,
      selector: { matchLabels: { app: 'web' } },
      template: {
        metadata: { labels: { app: 'web' } },
        spec: { containers: [{ name: 'web', image: 'registry.example/web:1' }] },
      },
    },
    status: { replicas: 2, readyReplicas: 2 },
  },
};
const configMap = {
  resource: 'configmaps',
  object: {
    metadata: { name: 'settings', namespace: 'demo' },
    data: { mode: 'fast' },
  },
};
const pods = [
  pod('api-crash', 'worker-pool-a-7f9c2-node-1', { waiting: 'CrashLoopBackOff', restarts: 4 }),
  pod('api-creating', 'worker-pool-a-7f9c2-node-2', { waiting: 'ContainerCreating' }),
  pod('api-ok', 'worker-pool-a-7f9c2-node-3', { running: true }),
];

describe('the table beside the detail panel', () => {
  let simulator;
  let app;
  const state = async (body) => (await store(app, body)).value;
  const keys = (...sequence) =>
    app.driver
      .actions()
      .sendKeys(...sequence)
      .perform();
  const withCtrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  const located = (css, ms = 15_000) => app.driver.wait(until.elementLocated(By.css(css)), ms, `nothing at ${css}`);
  const gone = (css) =>
    app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length === 0, 5_000, `${css} stayed`);
  const rowOf = (name) =>
    app.driver.wait(
      until.elementLocated(
        By.xpath(`//div[contains(@class,"tr ")][.//div[contains(@class,"name") and normalize-space()="${name}"]]`),
      ),
      15_000,
      `no row ${name}`,
    );
  // The page hears of a new size in its next rendering update, which the engine runs only when a frame is asked for.
  const setWindow = async (width, height) => {
    await app.driver.manage().window().setRect({ width, height });
    await app.driver.wait(
      async () => (await app.page('return window.innerWidth;')).value === width,
      5_000,
      `the window did not become ${width} px wide`,
    );
    await app.page('for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));');
  };
  // As a person gets there with the keys: the table of the kind, the filter typed, Enter to leave it on the first
  // (only) row left, and Enter to open it.
  const openRow = async (contexts, kind, name) => {
    await store(
      app,
      `store.getState().openResources(${JSON.stringify(contexts)}, ${JSON.stringify(kind)}, 'demo');
      store.getState().set({ filter: '', detail: null, selected: null });`,
    );
    await app.driver.findElement(By.css('.resources .hint')).click();
    await keys('/', name);
    await rowOf(name);
    await keys(Key.ENTER);
    await app.driver.wait(
      async () => (await state('return store.getState().selected;')) !== null,
      5_000,
      `no row selected for ${name}`,
    );
    await keys(Key.ENTER);
    await app.driver.wait(
      async () => (await state('return store.getState().detail?.ref.name;')) === name,
      10_000,
      `${name} did not open`,
    );
  };
  const table = () =>
    state(`const s = store.getState();
    return { detail: s.detail?.ref.name ?? null, selected: s.selected, filter: s.filter,
      confirm: s.confirm !== null };`);

  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'alpha-prod,beta', '--scenario', 'empty']);
    for (const cluster of ['alpha-prod', 'beta']) {
      for (const object of [deployment, configMap, ...pods]) {
        await simulator.call('POST', `/clusters/${cluster}/objects`, object);
      }
    }
    app = await startApp({ simulator });
    await located('.ctx-item');
    await setWindow(1440, 900);
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  const confirmations = [
    {
      what: 'delete with the typed name (production)',
      context: 'alpha-prod',
      ask: () => keys(Key.DELETE),
      title: 'Delete deployment/web in demo?',
    },
    {
      what: 'rollout restart with the typed name (production)',
      context: 'alpha-prod',
      ask: () => keys('r'),
      title: 'Restart deployment/web in demo?',
    },
    { what: 'delete', context: 'beta', ask: () => keys(Key.DELETE), title: 'Delete deployment/web in demo?' },
    {
      what: 'scale',
      context: 'beta',
      title: 'Scale deployment/web in demo',
      ask: async () => {
        await app.driver.findElement(By.xpath('//button[normalize-space()="Actions ▾"]')).click();
        await (await located('.detail .menu')).findElement(By.xpath('.//button[normalize-space()="Scale…"]')).click();
      },
    },
  ];
  for (const { what, context, ask, title } of confirmations) {
    it(`Escape on the ${what} confirmation closes it alone`, async () => {
      await openRow([context], kinds.deployments, 'web');
      const before = await table();
      assert.deepEqual([before.detail, before.filter], ['web', 'web']);
      assert.notEqual(before.selected, null);
      await ask();
      const dialog = await located('.overlay .dialog', 10_000);
      assert.equal(await dialog.findElement(By.css('h2')).getText(), title);
      await keys(Key.ESCAPE);
      await gone('.overlay .dialog');
      assert.deepEqual(await table(), { ...before, confirm: false });
    });
  }

  // A click on a dialog's plain text moves the focus off its field or button: Escape must still reach the dialog.
  it("Escape after a click on the confirmation's text closes it alone", async () => {
    await openRow(['beta'], kinds.deployments, 'web');
    const before = await table();
    await keys(Key.DELETE);
    const dialog = await located('.overlay .dialog', 10_000);
    await dialog.findElement(By.css('p')).click();
    await keys(Key.ESCAPE);
    await gone('.overlay .dialog');
    assert.deepEqual(await table(), { ...before, confirm: false });
  });

  it('Escape on "Apply changes to …?" after Ctrl+S keeps the panel and the unsaved edit', async () => {
    await openRow(['alpha-prod'], kinds.configmaps, 'settings');
    await app.driver.findElement(By.xpath('//nav[@class="tabs"]/button[normalize-space()="YAML"]')).click();
    const line = await app.driver.wait(
      until.elementLocated(
        By.xpath('//div[contains(@class,"yaml-tab")]//div[contains(@class,"cm-line")][normalize-space()="mode: fast"]'),
      ),
      15_000,
    );
    await line.click();
    await keys(Key.END, Key.BACK_SPACE.repeat(4), 'slow');
    await located('.subbar .muted');
    const before = await table();
    await withCtrl('s');
    const dialog = await located('.overlay .dialog', 5_000);
    assert.equal(await dialog.findElement(By.css('h2')).getText(), 'Apply changes to settings?');
    await keys(Key.ESCAPE);
    await gone('.overlay .dialog');
    assert.deepEqual(await table(), { ...before, confirm: false });
    assert.equal(await app.driver.findElement(By.css('.subbar .muted')).getText(), 'Unsaved changes');
    const text = (
      await app.page(`return [...document.querySelectorAll('.yaml-tab .cm-line')]
      .map((l) => l.textContent).join('\\n');`)
    ).value;
    assert.match(text, /mode: slow/);
    await store(app, 'store.getState().closeDetail();');
  });

  // Each header cell's left edge against the cells of its column in the first row, as the user sees them.
  const edges = () =>
    app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const left = (element) => element.getBoundingClientRect().left;
    const body = document.querySelector('.tbody');
    const row = document.querySelector('.tr');
    return { heads: [...document.querySelectorAll('.th')].map(left), cells: [...row.querySelectorAll('.td')].map(left),
      scroll: body.scrollLeft, overflow: body.scrollWidth - body.clientWidth,
      headTop: document.querySelector('.thead').getBoundingClientRect().top - body.getBoundingClientRect().top };`);

  it('scrolls the header sideways with the rows when the table is wider than its view', async () => {
    await openRow(['alpha-prod', 'beta'], kinds.pods, 'api-crash');
    await store(app, `store.getState().set({ filter: '' });`);
    const start = (await edges()).value;
    assert.ok(start.overflow > 100, `the table fits its view (${start.overflow} px wider)`);
    for (const to of [0, start.overflow / 2, start.overflow]) {
      await app.page(`document.querySelector('.tbody').scrollLeft = ${to};`);
      const { heads, cells, scroll, headTop } = (await edges()).value;
      assert.equal(Math.round(scroll), Math.round(to));
      assert.equal(heads.length, cells.length);
      heads.forEach((head, i) =>
        assert.ok(
          Math.abs(head - cells[i]) < 1,
          `scrolled ${to} px: header cell ${i} at ${head}, its column at ${cells[i]}`,
        ),
      );
      assert.equal(headTop, 0, 'the header is not at the top of the body');
    }
    await inBothThemes(app, 'table-scrolled-beside-panel-1440');
    await app.page(`document.querySelector('.tbody').scrollLeft = 0;`);
  });

  it('moving the selection up with the keys brings its row into view below the header, not under it', async () => {
    await simulator.call('POST', '/clusters/beta/seed', {
      resource: 'pods',
      count: 120,
      seed: 7,
      namespaces: ['bulk'],
    });
    await store(
      app,
      `store.getState().openResources(['beta'], ${JSON.stringify(kinds.pods)}, 'bulk');
      store.getState().set({ filter: '', detail: null, selected: null });`,
    );
    await app.driver.wait(
      async () => (await app.page(`return document.querySelector('.count')?.textContent;`)).value === '120',
      15_000,
      'the 120 pods did not show',
    );
    await app.driver.findElement(By.css('.resources .hint')).click();
    await keys(Key.END, Key.PAGE_UP, Key.PAGE_UP);
    const place = (
      await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const body = document.querySelector('.tbody');
      return { row: document.querySelector('.tr.selected').getBoundingClientRect().top,
        head: document.querySelector('.thead').getBoundingClientRect().bottom, scrolled: body.scrollTop };`)
    ).value;
    assert.ok(place.scrolled > 0, 'the body did not scroll');
    assert.ok(place.row >= place.head - 1, `the selected row (top ${place.row}) lies under the header (${place.head})`);
  });

  it('cuts long statuses, restart ages and the cluster chip with an ellipsis, whole in their tooltips', async () => {
    await openRow(['alpha-prod'], kinds.pods, 'api-crash');
    await store(app, `store.getState().set({ filter: '' });`);
    await rowOf('api-creating');
    const shown = (
      await app.page(`
      const inside = (inner, outer) => inner.getBoundingClientRect().right <= outer.getBoundingClientRect().right + 0.5;
      const cut = (element) => element.scrollWidth > element.clientWidth;
      const pills = [...document.querySelectorAll('.tr .pill')].map((pill) => ({ text: pill.textContent,
        inside: inside(pill, pill.closest('.td')), cut: cut(pill), title: pill.closest('.td').title }));
      const restarts = document.querySelector('.tr .restarts').closest('.td');
      const chip = document.querySelector('.ctx-chips .chip');
      const name = chip.querySelector('.chip-name');
      return { pills, restarts: restarts.title,
        chip: name && { inside: inside(name, chip), cut: cut(name), title: chip.title } };
    `)
    ).value;
    for (const pill of shown.pills) {
      assert.ok(pill.inside, `the ${pill.text} pill runs past its cell`);
      assert.equal(pill.title, pill.text);
    }
    assert.ok(
      shown.pills.some((pill) => pill.cut),
      `no status is cut short: ${JSON.stringify(shown.pills)}`,
    );
    const minutes = Number(shown.restarts.match(/^4 · (\d+)m ago$/)?.[1]);
    const since = Math.ceil((Date.now() - loadedAt) / 60_000);
    assert.ok(minutes >= 46 && minutes <= 47 + since, `restarts read "${shown.restarts}", ${since} min after load`);
    assert.deepEqual(shown.chip, { inside: true, cut: true, title: 'alpha-prod' });
  });

  it('at 960 x 600 the panel leaves the table its room, and takes its stored width again in a wider window', async () => {
    await store(app, 'store.getState().set({ detailWidth: 900 });');
    await openRow(['alpha-prod'], kinds.pods, 'api-crash');
    const widths = async () =>
      (
        await app.page(`return { panel: document.querySelector('section.detail').offsetWidth,
        main: document.querySelector('main.main').offsetWidth, inner: window.innerWidth };`)
      ).value;
    assert.equal((await widths()).panel, 900);
    await setWindow(960, 600);
    const small = await widths();
    assert.equal(small.panel, small.inner - 420);
    assert.ok(small.main >= 420 - 232, `the table has ${small.main} px`);
    await inBothThemes(app, 'table-beside-panel-960');
    await keys(Key.ESCAPE);
    await gone('section.detail');
    await inBothThemes(app, 'table-pods-960');
    await keys(Key.ENTER);
    await located('section.detail');
    assert.equal((await widths()).panel, small.inner - 420);
    await setWindow(1440, 900);
    assert.equal((await widths()).panel, 900);
    assert.equal(await state('return store.getState().detailWidth;'), 900);
    await store(app, 'store.getState().set({ detailWidth: 560 }); store.getState().closeDetail();');
  });

  it('a cluster that cannot be reached shows why in the body, without a spinner, until it answers again', async () => {
    await simulator.call('POST', '/clusters/beta/listener', { state: 'closed' });
    await store(
      app,
      `store.getState().openResources(['beta'], ${JSON.stringify(kinds.configmaps)}, 'demo');
      store.getState().set({ filter: '', detail: null });`,
    );
    const banner = await located('.error-banner', 30_000);
    const failure = await located('.tbody .empty.failed');
    assert.equal(await failure.getText(), (await banner.getText()).trim());
    assert.equal((await app.driver.findElements(By.css('.toolbar .spin'))).length, 0);
    await inBothThemes(app, 'table-unreachable');
    await simulator.call('POST', '/clusters/beta/listener', { state: 'open' });
    await app.driver.wait(
      async () => (await app.driver.findElements(By.css('.tbody .empty'))).length === 0,
      60_000,
      'the rows did not come back once the cluster answered',
    );
  });

  it('Apply YAML closes on Escape right after it opens', async () => {
    await app.driver.findElement(By.css('button[title="Apply YAML"]')).click();
    await located('.dialog.apply-yaml');
    await keys(Key.ESCAPE);
    await gone('.dialog.apply-yaml');
  });
});
