// Sorting the pod table by CPU in the real window: pods of three simulated clusters that serve the metrics API,
// every pod with usage figures. The times from a click on the CPU header to the sorted rows painted (and back),
// the same for a text column beside it, and the re-sort a new usage sample causes while CPU is the sort column,
// with the step timings of the sorts and the machine's load average.
// Prints figures; asserts nothing. Usage: node usage-sort-bench.mjs [pods] (default 100000), under a display
// (xvfb-run), against the optimised build in $QM_BUILD_DIR.
import { loadavg } from 'node:os';
import { By, until } from 'selenium-webdriver';
import { startApp, startSimulator } from './harness.mjs';

const total = Number(process.argv[2] ?? 100_000);
const clusters = 3;
const pods = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const ms = (value) => `${value.toFixed(1)} ms`;
const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(' ');

// A change and the two frames that follow it (the second starts once the first has been painted).
const repaintAfter = (change) => `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  await frame();
  window.__steps = {};
  const started = performance.now();
  ${change}
  await frame();
  await frame();
  return { ms: performance.now() - started, steps: window.__steps };`;
const clickHeader = (title) =>
  repaintAfter(
    `[...document.querySelectorAll('.th')].find((th) => th.textContent === ${JSON.stringify(title)}).click();`,
  );

async function until_(app, what, expression, ms = 600_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const { value, error } = await app.page(`return ${expression};`);
    if (error) throw new Error(`${what}: ${error}`);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

const simulator = await startSimulator(['--clusters', String(clusters), '--scenario', 'empty', '--metrics', 'serve']);
let app;
try {
  const contexts = simulator.clusters.map((cluster) => cluster.name);
  for (const [index, context] of contexts.entries()) {
    const count = Math.floor(total / clusters) + (index < total % clusters ? 1 : 0);
    await simulator.call('POST', `/clusters/${context}/seed`, { resource: 'pods', count, seed: index + 1 });
  }
  console.log(`== sort by CPU: ${total.toLocaleString('en')} pods in ${clusters} clusters; load average ${load()} ==`);
  app = await startApp({ simulator });
  await app.driver.wait(until.elementLocated(By.css('.ctx-item')), 30_000);
  await app.page(`window.__qmTimings = (step, took) => { (window.__steps ??= {})[step] = [...(window.__steps[step] ?? []), took]; };
    window.__qmStore.getState().openResources(${JSON.stringify(contexts)}, ${JSON.stringify(pods)}, '');
    return true;`);
  await until_(app, 'all rows', `document.querySelector('.resources .count')?.textContent === '${total}'`);
  // Every cluster sampled with figures for its pods.
  await until_(
    app,
    'usage of every cluster',
    `(() => { const usage = window.__qmStore.getState().usage;
    return ${JSON.stringify(contexts)}.every((c) => usage[c]?.available && Object.keys(usage[c].byKey).length > 0); })()`,
  );
  const sampled = (
    await app.page(`const usage = window.__qmStore.getState().usage;
    return Object.values(usage).reduce((sum, state) => sum + Object.keys(state.byKey).length, 0);`)
  ).value;
  console.log(`pods with usage figures: ${sampled}`);

  const steps = (result) =>
    Object.entries(result.steps ?? {})
      .filter(([step]) => step === 'sort' || step === 'visible-rows')
      .map(([step, list]) => `${step} ${list.map(ms).join(', ')}`)
      .join('; ');
  for (const title of ['Status', 'CPU', 'Memory']) {
    const first = (await app.page(clickHeader(title))).value;
    const back = (await app.page(clickHeader(title))).value;
    console.log(
      `${title} header click to sorted repaint ${ms(first.ms)} (${steps(first)}), reversed ${ms(back.ms)} ` +
        `(${steps(back)})`,
    );
  }
  // Sorted by CPU, a new sample of one cluster replaces its figures: the rows are ordered again. The sample's
  // command may outlast a page script's time limit on a busy machine, so the page reports when it is done.
  await app.page(clickHeader('CPU'));
  await app.page(`window.__resample = null;
    window.__steps = {};
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    window.__qmStore.getState().sampleUsage(${JSON.stringify(contexts[0])}).then(async () => {
      const answered = performance.now() - started;
      await frame();
      await frame();
      window.__resample = { answered, ms: performance.now() - started, steps: window.__steps };
    });
    return true;`);
  const resample = await until_(app, 'a new sample', 'window.__resample');
  console.log(
    `new usage sample of ${sampled > 0 ? Math.round(total / clusters) : 0} pods while sorted by CPU: ` +
      `answered after ${ms(resample.answered)}, re-sorted rows painted after ${ms(resample.ms)} (${steps(resample)})`,
  );
  console.log(`load average at the end ${load()}`);
} finally {
  await app?.close();
  await simulator.stop();
}
