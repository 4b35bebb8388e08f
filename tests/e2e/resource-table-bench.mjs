// The resource table under load in the real window: pods of three simulated clusters shown in one table.
// For each size: the time from opening the table to its first rows painted and to all rows shown. At the largest
// size, steady churn in the simulator (90 % changed pods, 5 % added, 5 % deleted) for a while: the page's frame
// intervals from requestAnimationFrame (p50/p95/p99, frames over 33 and 50 ms) and the time of each step of an
// update (publish of the live rows, visible rows, full sorts, render and commit of the table); then a filter
// keystroke and a header click to their repaint, and the web process's resident memory.
// Two harnesses: full stack (the simulator, the core and the bridge), and with --page the page alone: the table of a
// separate bench build of the page (ui/bench, built by `scripts/bench.sh table-page` into QM_BENCH_PAGE) run inside
// the program's window and fed by pods generated in the page, with no cluster and no stream of the core.
// Each interaction is also printed as a ratio to a machine reference (a plain sort of 100,000 short texts in the same
// page, run just before), and every figure with the machine's load average at the time.
// Prints figures; asserts nothing. Usage: node resource-table-bench.mjs [--page] [--seconds 60] [--rate 1000]
// [sizes...] (default sizes 50000 100000), under a display (xvfb-run).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { load } from '../../bench/processes.mjs';
import { By, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';

const { values, positionals } = parseArgs({
  options: {
    seconds: { type: 'string', default: '60' },
    rate: { type: 'string', default: '1000' },
    page: { type: 'boolean', default: false },
  },
  allowPositionals: true,
});
const seconds = Number(values.seconds);
const rate = Number(values.rate);
const sizes = positionals.length > 0 ? positionals.map(Number) : [50_000, 100_000];
const clusters = 3;
const pods = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };

const quantile = (sorted, q) =>
  sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ms = (value) => `${value.toFixed(1)} ms`;

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return (
    `n=${sorted.length} p50 ${ms(quantile(sorted, 0.5))} p95 ${ms(quantile(sorted, 0.95))} ` +
    `p99 ${ms(quantile(sorted, 0.99))} max ${ms(sorted.at(-1) ?? NaN)}`
  );
}

// The resident memory of the program's web processes.
function webProcessRss(app) {
  let kb = 0;
  for (const pid of app.webProcessIds()) {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kb * 1024;
}

// Installed in the page before the table opens: the step timings and the frame intervals are collected there.
// `store` is the store the table reads: the page's own, or the page-only build's.
const instrument = (store) => `
  window.__bench = { steps: {}, frames: [], recording: false, firstPublish: null, store: ${store} };
  window.__qmTimings = (step, took, rows) => {
    // The first publish holding rows comes at most one frame after the first rows arrived.
    if (step === 'publish' && rows > 0 && window.__bench.firstPublish === null) window.__bench.firstPublish = performance.now();
    (window.__bench.steps[step] ??= []).push(took);
  };
  return true;`;

// The core's own time to "synced" for the same pods: one stream per cluster straight through the bridge, the page
// only counting rows. Started here, finished in window.__bench.core.
const coreWatch = `
  const ipc = window.__QM_IPC__;
  const started = performance.now();
  const bench = window.__bench;
  bench.core = null;
  let rows = 0;
  const ids = [];
  const waits = args.contexts.map((context) => new Promise((resolve, reject) => {
    const channel = ipc.registerCallback((notice) => {
      if (notice.end) return;
      const message = notice.message;
      if (message.type === 'upsert') rows += message.rows.length;
      if (message.type === 'error') reject(new Error(message.message));
      if (message.type === 'synced') resolve();
    });
    ipc.invoke('watch_start', { context, kind: args.kind, namespace: null, labelSelector: null, fieldSelector: null,
      onEvent: 'qm-channel:' + channel }).then((answer) => ids.push(answer.id), reject);
  }));
  Promise.all(waits).then(async () => {
    const ms = performance.now() - started;
    for (const id of ids) await ipc.invoke('stream_stop', { id });
    bench.core = { ms, rows };
  }, (error) => { bench.core = { error: String(error) }; });
  return true;`;

// Opens the pods of the given clusters and watches, frame by frame, for the first row and for all rows; the
// result lands in window.__bench.open.
const openTable = (open) => `
  const bench = window.__bench;
  bench.open = null;
  const started = performance.now();
  ${open}
  let firstRows = null;
  const watch = () => {
    const now = performance.now();
    if (firstRows === null && document.querySelector('.tr')) firstRows = now - started;
    const count = document.querySelector('.resources .count')?.textContent;
    if (count === String(args.total) && !document.querySelector('.toolbar .spin')) {
      bench.open = { firstRows, allRows: now - started, firstPublish: bench.firstPublish - started };
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  return true;`;

// Polls the page until `expression` is set, for at most ten minutes.
async function pageResult(app, expression) {
  const deadline = Date.now() + 600_000;
  for (;;) {
    const { value, error } = await app.page(`return ${expression};`);
    if (error) throw new Error(error);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${expression} never came`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

const startFrames = `
  const bench = window.__bench;
  bench.frames = [];
  bench.steps = {};
  bench.recording = true;
  // A loop of an earlier recording still waiting for its frame must not count frames of this one.
  const run = (bench.run = {});
  let last = null;
  const tick = (time) => {
    if (bench.run !== run) return;
    if (last !== null) bench.frames.push(time - last);
    last = time;
    if (bench.recording) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;`;

const stopFrames = `
  window.__bench.recording = false;
  return { frames: window.__bench.frames, steps: window.__bench.steps };`;

// Scrolls the table's body at `speed` px/s for `ms`, frame by frame; before each step it checks that every row
// position in view has its row rendered (a blank row is one the user would see empty).
const scrollRun = `
  const body = document.querySelector('.tbody');
  const rowHeight = 32;
  body.scrollTop = 0;
  let last = null, frames = 0, blankFrames = 0, blankRows = 0;
  const ends = performance.now() + args.ms;
  await new Promise((resolve) => {
    const step = (time) => {
      if (last !== null) {
        frames++;
        const starts = new Set([...body.querySelectorAll('.tr')].map((tr) => Number(/translateY\\((-?[\\d.]+)px\\)/.exec(tr.style.transform)?.[1])));
        let missing = 0;
        for (let at = Math.floor(body.scrollTop / rowHeight); at * rowHeight < body.scrollTop + body.clientHeight; at++) {
          if (!starts.has(at * rowHeight)) missing++;
        }
        if (missing > 0) blankFrames++;
        blankRows += missing;
        body.scrollTop += (args.speed * (time - last)) / 1000;
      }
      last = time;
      if (time < ends) requestAnimationFrame(step); else resolve();
    };
    requestAnimationFrame(step);
  });
  body.scrollTop = 0;
  return { frames, blankFrames, blankRows, reached: body.scrollHeight };`;

// Holds ArrowDown as key repeat does (30 presses a second) for `ms`: per press, the time to the next frame after
// the selection moved, and how far the selection got.
const arrowRun = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const latencies = [];
  const ends = performance.now() + args.ms;
  let presses = 0;
  while (performance.now() < ends) {
    const started = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    presses++;
    await frame();
    latencies.push(performance.now() - started);
    const wait = 1000 / 30 - (performance.now() - started);
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  }
  const selected = window.__bench.store.getState().selected;
  const index = [...document.querySelectorAll('.tr')].findIndex((tr) => tr.classList.contains('selected'));
  return { presses, latencies, selectedShown: index >= 0, selected };`;

// A change and the two frames that follow it (the second starts once the first has been painted).
const repaintAfter = (change) => `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  await frame();
  const started = performance.now();
  ${change}
  await frame();
  await frame();
  return performance.now() - started;`;

// The full stack: the pods of a fresh simulator with `clusters` clusters, through the core and the bridge.
async function fullStack(total) {
  const simulator = await startSimulator(['--clusters', String(clusters), '--scenario', 'empty']);
  let app;
  try {
    const contexts = simulator.clusters.map((cluster) => cluster.name);
    const seeded = performance.now();
    for (const [index, context] of contexts.entries()) {
      const count = Math.floor(total / clusters) + (index < total % clusters ? 1 : 0);
      await simulator.call('POST', `/clusters/${context}/seed`, { resource: 'pods', count, seed: index + 1 });
    }
    console.log(
      `== full stack: ${total.toLocaleString('en')} pods in ${clusters} clusters (seeded in ` +
        `${ms(performance.now() - seeded)}) ==`,
    );
    app = await startApp({ simulator });
    await app.driver.wait(until.elementLocated(By.css('.ctx-item')), 30_000);
  } catch (error) {
    await app?.close();
    await simulator.stop();
    throw error;
  }
  return {
    app,
    store: 'window.__qmStore',
    // The core's own time to "synced" for the same pods: what the whole table is measured against.
    async beforeOpen() {
      await app.page(coreWatch, { contexts: simulator.clusters.map((cluster) => cluster.name), kind: pods });
      const core = await pageResult(app, 'window.__bench.core');
      if (core.error) throw new Error(core.error);
      console.log(
        `core alone, watch_start to "synced" of all ${clusters} clusters: ${ms(core.ms)} (${core.rows} rows)`,
      );
    },
    open:
      `window.__qmStore.getState().openResources(${JSON.stringify(simulator.clusters.map((c) => c.name))}, ` +
      `${JSON.stringify(pods)}, '');`,
    async churn(perSecond) {
      for (const { name } of simulator.clusters) {
        await simulator.call(
          'POST',
          `/clusters/${name}/churn`,
          perSecond > 0 ? { rate: perSecond / clusters, resources: ['pods'], seed: 7 } : { rate: 0 },
        );
      }
    },
    async close() {
      await app.close();
      await simulator.stop();
    },
  };
}

// The page alone: the page-only build's table in the program's window (started without any cluster), its pods
// made in the page.
async function pageOnly(total) {
  const bundle = process.env.QM_BENCH_PAGE;
  if (!bundle) throw new Error('QM_BENCH_PAGE names the page-only build of the table (scripts/bench.sh table-page)');
  const home = mkdtempSync(join(tmpdir(), 'qm-table-page-'));
  const kubeconfig = join(home, 'empty-kubeconfig');
  writeFileSync(kubeconfig, 'apiVersion: v1\nkind: Config\nclusters: []\ncontexts: []\nusers: []\n');
  const app = await startApp({ env: { KUBECONFIG: kubeconfig } });
  const batch = 5_000;
  try {
    const loaded = await app.page(`${readFileSync(bundle, 'utf8')}\nreturn !!window.__qmTablePage;`);
    if (!loaded.value) throw new Error(`the page-only build did not load: ${loaded.error}`);
    const prepared = await app.page(
      `
      const started = performance.now();
      window.__qmTablePage.prepare(args);
      return performance.now() - started;`,
      { count: clusters, total, seed: 1, batch },
    );
    console.log(
      `== page only: ${total.toLocaleString('en')} generated pods in ${clusters} clusters (made in ` +
        `${ms(prepared.value)}; listed in upserts of ${batch.toLocaleString('en')} rows, one per task) ==`,
    );
  } catch (error) {
    await app.close();
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  return {
    app,
    store: 'window.__qmTablePage.store',
    async beforeOpen() {},
    open: 'window.__qmTablePage.open();',
    async churn(perSecond) {
      await app.page('window.__qmTablePage.churn(args.perSecond); return true;', { perSecond });
    },
    async close() {
      await app.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

for (const total of sizes) {
  const source = values.page ? await pageOnly(total) : await fullStack(total);
  const { app } = source;
  try {
    // The speed of this machine at this moment, for reading the figures below: plain JavaScript in the same page.
    const reference = await app.page(`
      const texts = Array.from({ length: 100000 }, (_, i) => 'web-' + ((i * 7919) % 100000) + '-x');
      const started = performance.now();
      texts.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
      return performance.now() - started;`);
    const ratio = (took) => `${(took / reference.value).toFixed(2)} of the reference`;
    console.log(
      `machine reference: plain sort of 100,000 short texts in the page ${ms(reference.value)} ` + `(load ${load()})`,
    );
    await app.page(instrument(source.store));
    await source.beforeOpen();
    // What the web process holds before the table opens, so that the rows' own share can be told apart.
    const idle = webProcessRss(app);
    await app.page('window.__bench.steps = {}; window.__bench.firstPublish = null; return true;');
    await app.page(openTable(source.open), { total });
    const { firstRows, allRows, firstPublish } = await pageResult(app, 'window.__bench.open');
    console.log(
      `table: open to the first publish with rows ${ms(firstPublish)}; to first rows painted ` +
        `${ms(firstRows)} (${ms(firstRows - firstPublish)} after that publish, ${ratio(firstRows - firstPublish)}); ` +
        `to all rows shown ${ms(allRows)} (load ${load()})`,
    );
    const loadSteps = (await app.page('return window.__bench.steps;')).value;
    for (const [step, list] of Object.entries(loadSteps)) console.log(`  load, ${step}: ${summary(list)}`);
    const rss = webProcessRss(app);
    console.log(
      `web process resident memory: ${(rss / 2 ** 20).toFixed(0)} MiB = ${(rss / total / 1024).toFixed(2)} ` +
        `KiB per row; ${(idle / 2 ** 20).toFixed(0)} MiB before the table opened, so the rows add ` +
        `${((rss - idle) / total / 1024).toFixed(2)} KiB per row`,
    );
    if (total !== Math.max(...sizes)) continue;

    // The same page at rest, for reading the churn's figures: what a frame takes on this machine with nothing to do.
    await app.page(startFrames);
    await new Promise((resolve) => setTimeout(resolve, 5_000));
    const rest = (await app.page(stopFrames)).value.frames;
    // The figure right after loading holds the garbage of loading too, which the engine collects when it likes.
    const rested = webProcessRss(app);
    console.log(
      `at rest for 5 s (load ${load()}): frame intervals ${summary(rest)}; resident memory then ` +
        `${(rested / 2 ** 20).toFixed(0)} MiB, the rows adding ${((rested - idle) / total / 1024).toFixed(2)} KiB per row`,
    );

    await app.page(startFrames);
    await source.churn(rate);
    // The web process's memory once a minute while the churn runs: over a long run it must level off.
    const samples = [];
    for (let left = seconds; left > 0; left -= 60) {
      await new Promise((resolve) => setTimeout(resolve, Math.min(60, left) * 1000));
      samples.push(webProcessRss(app) / 2 ** 20);
    }
    const churnLoad = load();
    const { frames, steps } = (await app.page(stopFrames)).value;
    // Still during the churn: fast scrolling, then ArrowDown held.
    const scrolled = await app.page(scrollRun, { speed: 10_000, ms: 4_000 });
    const arrows = await app.page(arrowRun, { ms: 4_000 });
    await source.churn(0);
    const over = (limit) => frames.filter((interval) => interval > limit).length;
    console.log(
      `churn ${rate}/s for ${seconds} s (load at its end ${churnLoad}): frame intervals ` +
        `${summary(frames)}; over 33 ms: ${over(33)}, over 50 ms: ${over(50)}`,
    );
    const curve = samples.map((mib) => mib.toFixed(0)).join(', ');
    console.log(`  web process resident memory each minute of the churn: ${curve} MiB`);
    if (samples.length >= 30) {
      const [fifth, last] = [samples[4], samples.at(-1)];
      console.log(
        `  from minute 5 to minute ${samples.length}: ${fifth.toFixed(0)} to ${last.toFixed(0)} MiB ` +
          `(${(((last - fifth) / fifth) * 100).toFixed(1)} %)`,
      );
    }
    for (const step of ['publish', 'visible-rows', 'sort', 'commit']) {
      console.log(`  ${step}: ${steps[step] ? summary(steps[step]) : 'none'}`);
    }
    if (scrolled.error || arrows.error) throw new Error(scrolled.error ?? arrows.error);
    console.log(
      `scrolling at 10,000 px/s during the churn: ${scrolled.value.frames} frames, ` +
        `${scrolled.value.blankFrames} with blank rows (${scrolled.value.blankRows} blank rows in all)`,
    );
    console.log(
      `ArrowDown held during the churn (load ${load()}): ${arrows.value.presses} presses, press to next ` +
        `frame ${summary(arrows.value.latencies)}; selected row in view at the end: ${arrows.value.selectedShown}`,
    );
    const after = webProcessRss(app);
    console.log(`web process resident memory after the churn: ${(after / 2 ** 20).toFixed(0)} MiB`);

    // Each change with the update steps it took, to tell the page's own share from the frame's.
    const clickStatus = `[...document.querySelectorAll('.th')].find((th) => th.textContent === 'Status').click();`;
    const interactions = [
      // Two frames of a page where nothing changes: what every figure below holds besides the change.
      ['nothing changed', ''],
      ['filter keystroke', `window.__bench.store.getState().setFilter('worker-1');`],
      ['filter cleared', `window.__bench.store.getState().setFilter('');`],
      ['header click', clickStatus],
      ['header click reversed', clickStatus],
    ];
    // Then the same filter typed a key at a time: after the first key each one narrows the rows shown before.
    const typed = 'worker-1';
    for (let length = 1; length <= typed.length; length++) {
      interactions.push([
        `typed "${typed.slice(0, length)}"`,
        `window.__bench.store.getState().setFilter(${JSON.stringify(typed.slice(0, length))});`,
      ]);
    }
    interactions.push(['typed filter cleared', `window.__bench.store.getState().setFilter('');`]);
    for (const [label, change] of interactions) {
      await app.page('window.__bench.steps = {}; return true;');
      const took = await app.page(repaintAfter(change));
      const stepsTaken = (await app.page('return window.__bench.steps;')).value;
      const parts = Object.entries(stepsTaken).map(([step, list]) => `${step} ${list.map(ms).join(' + ')}`);
      console.log(
        `${label} to repaint ${ms(took.value)}, ${ratio(took.value)} ` +
          `(${parts.join('; ') || 'no update step'}; load ${load()})`,
      );
    }
  } finally {
    await source.close();
  }
}
