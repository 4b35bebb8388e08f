// The Logs, Events and Shell tabs in the real window against the simulator: a log followed as the simulator writes
// it, coloured and searched; Previous on a container that never restarted; a pod's events arriving live; a shell
// session with an echo round trip, a resize, Ctrl+K and F1 kept by the terminal, exit and Enter to reconnect.
// Screenshots of the three tabs in both themes go under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { By, Key, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';
import { inBothThemes, store } from './screens.mjs';

const podKind = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const created = new Date(Date.now() - 3_600_000).toISOString().replace(/\.\d+Z$/, 'Z');
const pod = {
  metadata: { name: 'web-1', namespace: 'default', labels: { app: 'web' }, creationTimestamp: created },
  spec: { nodeName: 'node-a', containers: [{ name: 'app', image: 'registry.example/web:1' }] },
  status: {
    phase: 'Running',
    podIP: '10.1.0.5',
    containerStatuses: [{ name: 'app', ready: true, restartCount: 0, state: { running: { startedAt: created } } }],
  },
};
const event = (name, type, reason, count, message) => ({
  metadata: { name, namespace: 'default', creationTimestamp: new Date().toISOString().replace(/\.\d+Z$/, 'Z') },
  involvedObject: { kind: 'Pod', namespace: 'default', name: 'web-1', apiVersion: 'v1' },
  type,
  reason,
  count,
  message,
  source: { component: 'kubelet' },
  firstTimestamp: created,
  lastTimestamp: created,
});

const E = '\u001b';
const located = (app, css, ms = 15_000) => app.driver.wait(until.elementLocated(By.css(css)), ms, `nothing at ${css}`);
const text = async (app, css) =>
  (
    await app.page(`return [...document.querySelectorAll(${JSON.stringify(css)})]
  .map((element) => element.textContent);`)
  ).value;
const waitFor = (app, what, check, ms = 15_000) => app.driver.wait(check, ms, what);
const logStatus = async (app) => (await text(app, '.log-status'))[0];
// The terminal's screen, row by row, as the emulator draws it.
const screenRows = async (app) => text(app, '.xterm-rows > div');
const screenHas = (app, pattern) => async () => (await screenRows(app)).some((row) => pattern.test(row));
const waitForScreen = (app, what, pattern, ms = 15_000) =>
  app.driver.wait(screenHas(app, pattern), ms).catch(async (error) => {
    throw new Error(
      `${what}; the terminal shows ${JSON.stringify((await screenRows(app)).filter(Boolean))}: ${error.message}`,
    );
  });

describe('logs, events and shell tabs', () => {
  let simulator;
  let app;
  let cluster;
  const kubectl = async (...args) =>
    promisify(execFile)('kubectl', ['--kubeconfig', simulator.kubeconfig, '--context', cluster, ...args]);
  const open = (tab) =>
    store(
      app,
      `store.getState().openDetail({ context: ${JSON.stringify(cluster)},
    kind: ${JSON.stringify(podKind)}, namespace: 'default', name: 'web-1' }, ${JSON.stringify(tab)});`,
    );
  const writeLog = (lines) =>
    simulator.call('POST', `/clusters/${cluster}/logs`, {
      namespace: 'default',
      pod: 'web-1',
      container: 'app',
      lines,
    });
  const sessions = async () => (await simulator.call('GET', `/clusters/${cluster}/exec`)).sessions;

  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty']);
    cluster = simulator.clusters[0].name;
    await simulator.call('POST', `/clusters/${cluster}/objects`, { resource: 'pods', object: pod });
    await simulator.call('PUT', `/clusters/${cluster}/logs`, {
      namespace: 'default',
      pod: 'web-1',
      container: 'app',
      lines: [
        'server starting',
        `${E}[1;31mERROR${E}[0m cache miss on key 17`,
        `${E}[38;5;42mready${E}[0m on :8080`,
        `${E}]0;window title${E}\\request GET /health 200`,
        `${E}[38;2;255;128;0mwarn${E}[0m slow disk`,
      ],
    });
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

  it('follows a log as the simulator writes it, in colour, and searches it', async () => {
    await open('logs');
    await waitFor(app, 'the log did not arrive', async () =>
      (await text(app, '.log-line')).includes('server starting'),
    );
    const lines = await text(app, '.log-line');
    assert.ok(lines.includes('request GET /health 200'), `the title sequence was not dropped: ${lines}`);
    assert.ok(!lines.some((line) => line.includes('window title') || line.includes('\u001b')), 'escape text shown');
    const colours = (
      await app.page(`return [...document.querySelectorAll('.log-line span')].map((span) =>
      [span.textContent, getComputedStyle(span).color, getComputedStyle(span).fontWeight]);`)
    ).value;
    assert.deepEqual(
      colours.map(([word]) => word),
      ['ERROR', 'ready', 'warn'],
    );
    assert.equal(colours[1][1], 'rgb(0, 215, 135)');
    assert.equal(colours[2][1], 'rgb(255, 128, 0)');
    assert.equal(colours[0][2], '650');
    assert.notEqual(colours[0][1], colours[1][1]);

    await writeLog(['later line one', 'later ERROR two']);
    await waitFor(app, 'a line written later did not show', async () =>
      (await text(app, '.log-line')).includes('later ERROR two'),
    );
    assert.match(await logStatus(app), /^\d+ lines$/);

    const search = await app.driver.findElement(By.css('.logs input[placeholder="Search logs"]'));
    await search.sendKeys('error');
    await waitFor(app, 'the search did not narrow the list', async () => (await logStatus(app)) === '2 lines');
    assert.deepEqual(await text(app, '.log-line mark'), ['ERROR', 'ERROR']);
    await writeLog(['an error that came during the search', 'nothing to see']);
    await waitFor(app, 'a new match did not show', async () => (await logStatus(app)) === '3 lines');
    await inBothThemes(app, 'logs-search');
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await waitFor(app, 'the search did not clear', async () => (await text(app, '.log-line mark')).length === 0);
    await inBothThemes(app, 'logs-colours');
  });

  it("shows the server's error for Previous on a container that never restarted", async () => {
    await open('logs');
    await located(app, '.logs');
    const refused = await kubectl('logs', 'web-1', '-n', 'default', '-c', 'app', '--previous').then(
      () => assert.fail('kubectl read a previous log'),
      (error) => error.stderr,
    );
    assert.match(refused, /previous terminated container "app" in pod "web-1" not found/);
    await app.driver.findElement(By.xpath('//label[normalize-space()="Previous"]/input')).click();
    await waitFor(app, 'Previous did not fail', async () => /^error: /.test(await logStatus(app)));
    assert.match(await logStatus(app), /^error: .*previous terminated container "app" in pod "web-1" not found/);
    assert.deepEqual(await text(app, '.log-line'), []);
    await app.driver.findElement(By.xpath('//label[normalize-space()="Previous"]/input')).click();
    await waitFor(app, 'the current log did not come back', async () =>
      (await text(app, '.log-line')).includes('server starting'),
    );
  });

  it('keeps the end of a long log in view while following, stays put when scrolled up, and resumes', async () => {
    // Where the drawn rows are against the box: the last row's text, whether it ends at the box's bottom, and
    // whether the rows cover the box from its top (no blank band left by rows drawn for another position).
    const view = async () =>
      (
        await app.page(`const box = document.querySelector('.log-body').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.log-line')].map((row) => [row.textContent, row.getBoundingClientRect()]);
      const shown = rows.filter(([, r]) => r.bottom > box.top + 1 && r.top < box.bottom - 1).sort((a, b) => a[1].top - b[1].top);
      return { first: shown[0]?.[0], last: shown.at(-1)?.[0], atBottom: Math.abs(shown.at(-1)?.[1].bottom - box.bottom) < 2,
        covered: shown[0]?.[1].top <= box.top + 1,
        following: document.querySelector('button[title="Follow"]').classList.contains('on') };`)
      ).value;
    const numbered = (from, count, word) => Array.from({ length: count }, (_, i) => `${word} ${from + i}`);
    await writeLog(numbered(1, 600, 'long line'));
    await waitFor(
      app,
      'the end of a long log did not come into view',
      async () => (await view()).last === 'long line 600',
    );
    assert.deepEqual(await view(), { ...(await view()), atBottom: true, covered: true, following: true });

    await app.page(`const box = document.querySelector('.log-body'); box.scrollTop = box.scrollHeight / 2;`);
    await waitFor(app, 'scrolling up did not pause following', async () => !(await view()).following);
    const paused = await view();
    await writeLog(numbered(601, 300, 'long line'));
    await waitFor(app, 'the lines written while paused were not counted', async () =>
      /^9\d\d lines$/.test(await logStatus(app)),
    );
    assert.deepEqual(await view(), paused);

    await app.driver.findElement(By.css('button[title="Follow"]')).click();
    await waitFor(app, 'Follow did not bring back the end', async () => (await view()).last === 'long line 900');
    assert.deepEqual(await view(), { ...(await view()), atBottom: true, covered: true, following: true });

    // Wrapped rows are measured after they are drawn: the end stays in view as they grow.
    await app.driver.findElement(By.xpath('//label[normalize-space()="Wrap"]/input')).click();
    await writeLog(numbered(901, 40, `${'wrapped '.repeat(40)}line`));
    await waitFor(app, 'the end of wrapped lines did not come into view', async () =>
      /wrapped line 940$/.test((await view()).last),
    );
    assert.deepEqual(await view(), { ...(await view()), atBottom: true, covered: true, following: true });
    await app.driver.findElement(By.xpath('//label[normalize-space()="Wrap"]/input')).click();
  });

  it("lists a pod's events, newest first, and shows a new one as it happens", async () => {
    await simulator.call('POST', `/clusters/${cluster}/objects`, {
      resource: 'events',
      object: event('web-1.a', 'Normal', 'Pulled', 1, 'Container image pulled'),
    });
    await open('events');
    await waitFor(app, 'the event did not show', async () => (await text(app, '.event-reason')).includes('Pulled'));
    await simulator.call('POST', `/clusters/${cluster}/objects`, {
      resource: 'events',
      object: event('web-1.b', 'Warning', 'BackOff', 5, 'Back-off restarting <b>failed</b> container'),
    });
    await waitFor(app, 'the new event did not show live', async () =>
      (await text(app, '.event-reason')).includes('BackOff'),
    );
    assert.deepEqual(await text(app, '.event-count'), ['×5']);
    const classes = (await app.page(`return [...document.querySelectorAll('.event')].map((e) => e.className);`)).value;
    assert.deepEqual(classes.sort(), ['event', 'event warn']);
    assert.ok((await text(app, '.event-message')).includes('Back-off restarting <b>failed</b> container'));
    await inBothThemes(app, 'events');
  });

  it('runs a shell: echo round trip, resize, Ctrl+K and F1 to the shell, exit and Enter to reconnect', async () => {
    await store(app, `store.getState().set({ theme: 'dark' });`);
    await open('shell');
    await located(app, '.xterm-host .xterm');
    await waitForScreen(app, 'no prompt', /^root@web-1:\/#\s*$/);
    assert.ok((await screenRows(app)).some((row) => row.startsWith('Connecting to web-1/app…')));
    const typeKeys = (...keys) =>
      app.driver
        .actions()
        .sendKeys(...keys)
        .perform();

    await typeKeys('echo hello-from-e2e', Key.ENTER);
    await waitFor(app, 'the echo did not come back', async () =>
      (await screenRows(app)).some((row) => row.trim() === 'hello-from-e2e'),
    );

    const before = (await sessions()).at(-1);
    await store(app, 'store.getState().set({ detailWidth: 420 });');
    await waitFor(
      app,
      'no new size reached the session',
      async () => (await sessions()).at(-1).sizes.length > before.sizes.length,
    );
    const sizes = (await sessions()).at(-1).sizes;
    assert.ok(sizes.at(-1).Width < sizes[0].Width, `the session still has the old width: ${JSON.stringify(sizes)}`);

    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor(app, 'Ctrl+K did not reach the shell', async () => (await sessions()).at(-1).input.includes(0x0b));
    assert.equal((await app.driver.findElements(By.css('.palette'))).length, 0, 'Ctrl+K opened the palette');
    // F1 is the shell's as well: its escape sequence (ESC O P) reaches the session and the help stays closed.
    await typeKeys(Key.F1);
    await waitFor(app, 'F1 did not reach the shell', async () =>
      Buffer.from((await sessions()).at(-1).input).includes('\u001bOP'),
    );
    assert.equal((await store(app, 'return store.getState().helpOpen;')).value, false, 'F1 opened the help');
    assert.equal((await app.driver.findElements(By.css('.dialog.help'))).length, 0, 'F1 showed the help');
    // The keys are on the shell's line now; Ctrl+C drops it, as a shell does.
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
    await waitForScreen(app, 'Ctrl+C did not drop the line', /\^C\s*$/);

    // A theme switch recolours the terminal and keeps the session.
    const count = (await sessions()).length;
    await typeKeys('echo kept-after-theme', Key.ENTER);
    await inBothThemes(app, 'shell');
    assert.equal((await sessions()).length, count);
    assert.ok((await screenRows(app)).some((row) => row.trim() === 'kept-after-theme'));
    assert.equal((await sessions()).at(-1).open, true);

    await typeKeys('exit', Key.ENTER);
    await waitForScreen(app, 'no closing line', /^\[session closed\] — press Enter to reconnect/);
    await typeKeys('x');
    assert.equal((await sessions()).length, count);
    await typeKeys(Key.ENTER);
    await waitFor(app, 'Enter did not reconnect', async () => (await sessions()).length === count + 1);
    await waitForScreen(app, 'no prompt after reconnecting', /^root@web-1:\/#\s*$/);
    assert.ok(!(await screenRows(app)).some((row) => row.includes('hello-from-e2e')), 'the old screen was kept');
  });
});
