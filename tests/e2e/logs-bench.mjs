// What a user sees of a fast log in the real window: the simulator appends to a followed container log at a steady
// rate (batches of 2,000 lines, as the core sends them), the Logs tab follows it, and the page records the time of
// every animation frame. Printed per run: frame intervals p50/p95/p99 and max, the frames over 33 and 50 ms, and the
// frames in which the buffer was trimmed (the line count falls) with their intervals. Runs: plain lines, a search
// matching 10 % of them, wrap on, every line coloured. Then the keystroke latency of the search box while the log
// streams (key down to the next frame after the list was drawn again), and "copy visible logs" at 50,000 lines.
// Where the time goes: each step the page times (log-append: a batch into the buffer, its trim included; log-commit:
// the list's render and commit; log-layout and log-follow: the layout of the new rows and the scroll to the end),
// their share of the slow frames, and the CPU time of the web process per thread (its main thread, the renderer's
// painting, compositing and rasterising threads, the compiler) and per 1,000 lines: that figure hardly changes with
// what else the machine runs, so it compares builds on a busy machine. Prints figures; asserts nothing.
// Usage: node logs-bench.mjs [seconds] [lines per second] (default 60 40000), under a display (scripts/bench.sh
// logs-window runs it under xvfb-run).
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { By } from 'selenium-webdriver';
import { descendantsOf, isWebProcess, startApp, startSimulator } from './harness.mjs';

const seconds = Number(process.argv[2] ?? 60);
const rate = Number(process.argv[3] ?? 40_000);
const batch = 2_000;
const E = '\u001b';
const podKind = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const pod = {
  metadata: { name: 'busy', namespace: 'default', creationTimestamp: new Date().toISOString() },
  spec: { nodeName: 'node-a', containers: [{ name: 'app', image: 'registry.example/app:1' }] },
  status: {
    phase: 'Running',
    containerStatuses: [
      { name: 'app', ready: true, restartCount: 0, state: { running: { startedAt: new Date().toISOString() } } },
    ],
  },
};

// A line of an ordinary service log; every tenth one has the word the search looks for.
function line(n, coloured) {
  const word = n % 10 === 0 ? 'needle' : 'request';
  const text = `2026-12-17T10:00:00.${String(n % 1000).padStart(3, '0')}Z INFO ${word} id=${n} path=/api/v1/items/${n % 977} status=200 took=${n % 90}ms`;
  return coloured
    ? `${E}[38;5;${16 + (n % 200)}m${text.slice(0, 24)}${E}[0m ${E}[1;32mINFO${E}[0m${text.slice(29)}`
    : text;
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const ms = (value) => `${value.toFixed(1)} ms`;
const load = () =>
  `load ${loadavg()
    .map((v) => v.toFixed(1))
    .join(' ')}`;

const startRecording = `
  const status = () => Number((document.querySelector('.log-status')?.textContent ?? '').split(' ')[0]) || 0;
  const record = window.__logBench = { on: true, times: [], counts: [], steps: {}, ends: [] };
  const note = (step, took) => {
    (record.steps[step] ??= []).push(took);
    record.ends.push([step, performance.now(), took]);
  };
  // From a frame's callback to the first task after it: the frame's style, layout and paint, and the tasks that were
  // already waiting (a render, a delivery of lines). Only a rough share: it shows where the time goes, not one step.
  const afterFrame = (t0) => setTimeout(() => note('frame-update', performance.now() - t0));
  window.__qmTimings = note;
  const frame = (t) => {
    record.times.push(t);
    record.counts.push(status());
    afterFrame(performance.now());
    if (record.on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;
const stopRecording = `
  const record = window.__logBench;
  record.on = false;
  delete window.__qmTimings;
  return { times: record.times, counts: record.counts, steps: record.steps, ends: record.ends };`;

function frameFigures(name, { times, counts }) {
  if (times.length < 2) return console.log(`${name}: ${times.length} frames drawn: no intervals to show`);
  const intervals = times.slice(1).map((t, i) => t - times[i]);
  const sorted = [...intervals].sort((a, b) => a - b);
  const trims = [];
  for (let i = 1; i < counts.length; i++) if (counts[i] < counts[i - 1]) trims.push(intervals[i - 1]);
  const trimSorted = [...trims].sort((a, b) => a - b);
  console.log(
    `${name}: ${intervals.length} frames, intervals p50 ${ms(pct(sorted, 50))} p95 ${ms(pct(sorted, 95))} ` +
      `p99 ${ms(pct(sorted, 99))} max ${ms(sorted.at(-1) ?? 0)}; ` +
      `over 33 ms: ${intervals.filter((v) => v > 33).length}, over 50 ms: ${intervals.filter((v) => v > 50).length}; ` +
      `trim frames: ${trims.length}${trims.length ? ` (interval p50 ${ms(pct(trimSorted, 50))}, max ${ms(trimSorted.at(-1))})` : ''}; ` +
      `lines shown at the end: ${counts.at(-1)}; ${load()}`,
  );
}

// Where the page's time goes: each step's count, p50/p95/max and its share of the run's wall time.
function stepFigures(steps, wallMs) {
  for (const [step, took] of Object.entries(steps)) {
    const sorted = [...took].sort((a, b) => a - b);
    const total = took.reduce((sum, v) => sum + v, 0);
    console.log(
      `  ${step}: ${took.length} times, p50 ${ms(pct(sorted, 50))} p95 ${ms(pct(sorted, 95))} ` +
        `max ${ms(sorted.at(-1))}; ${((100 * total) / wallMs).toFixed(1)} % of the time`,
    );
  }
}

// Where the time of the slow frames (over 33 ms) went: the measured steps that ended within each such interval,
// averaged over them, and the rest of the interval that no step covers (the page's style, layout and paint, the
// decoding of delivered lines, the collector, and the time the machine gave to other processes). The frame-update
// share overlaps the others and is left out of the sum.
function slowFrameFigures({ times, ends }) {
  const slow = [];
  for (let i = 1; i < times.length; i++) if (times[i] - times[i - 1] > 33) slow.push([times[i - 1], times[i]]);
  if (!slow.length) return;
  const sums = new Map();
  let next = 0;
  const sorted = [...ends].sort((a, b) => a[1] - b[1]);
  for (const [from, to] of slow) {
    while (next < sorted.length && sorted[next][1] <= from) next++;
    for (let j = next; j < sorted.length && sorted[j][1] <= to; j++) {
      sums.set(sorted[j][0], (sums.get(sorted[j][0]) ?? 0) + sorted[j][2]);
    }
  }
  const total = slow.reduce((sum, [from, to]) => sum + to - from, 0);
  const measured = [...sums].filter(([step]) => step !== 'frame-update').reduce((sum, [, v]) => sum + v, 0);
  const each = (v) => ms(v / slow.length);
  console.log(
    `  in a slow frame (${slow.length}), on average ${each(total)}: ` +
      [...sums]
        .sort((a, b) => b[1] - a[1])
        .map(([step, v]) => `${step} ${each(v)}`)
        .join(', ') +
      `; outside the measured steps ${each(total - measured)}`,
  );
}

// The page's decoding of one batch as the bridge hands it over: the JSON text of 2,000 lines parsed in the page.
async function decodeFigure(coloured) {
  const text = JSON.stringify([
    [1, { index: 0, message: { type: 'lines', lines: Array.from({ length: batch }, (_, i) => line(i, coloured)) } }],
  ]);
  const took = await page(
    `const times = [];
    for (let i = 0; i < 20; i++) { const t0 = performance.now(); JSON.parse(args.text); times.push(performance.now() - t0); }
    return times.sort((a, b) => a - b)[10];`,
    { text },
  );
  console.log(`  decode of one batch (${(text.length / 1024).toFixed(0)} KiB of JSON): p50 ${ms(took)}`);
}

// The CPU time (ms) the program's processes used so far, the web process (the page) apart from the rest: unlike
// frame intervals, it hardly changes with what else the machine runs, so it compares builds on a busy machine.
function cpuTimes(rootPid) {
  const times = { web: 0, other: 0 };
  for (const process of descendantsOf(rootPid)) times[isWebProcess(process) ? 'web' : 'other'] += process.ticks * 10;
  return times;
}

// The CPU ticks (10 ms) each thread of the web processes used so far, summed per thread name (the kernel keeps 15
// characters; numbered workers share a name): which of the page's script, its painting, its compositor and the
// engine's collector the time went to.
function webThreadTicks(rootPid) {
  const ticks = new Map();
  for (const process of descendantsOf(rootPid).filter(isWebProcess)) {
    let threads = [];
    try {
      threads = readdirSync(`/proc/${process.pid}/task`);
    } catch {
      continue;
    }
    for (const thread of threads) {
      try {
        const stat = readFileSync(`/proc/${process.pid}/task/${thread}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const name =
          thread === String(process.pid)
            ? 'main'
            : stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[\s\d]+$/, '');
        ticks.set(name, (ticks.get(name) ?? 0) + Number(fields[11]) + Number(fields[12]));
      } catch {
        // gone meanwhile
      }
    }
  }
  return ticks;
}

function threadFigures(before, after, wall) {
  const used = [...after]
    .map(([name, t]) => [name, t - (before.get(name) ?? 0)])
    .filter(([, t]) => t > 0)
    .sort((a, b) => b[1] - a[1]);
  const figures = used.map(([name, t]) => `${name} ${((t * 10) / wall).toFixed(0)}`);
  console.log(`  web process threads, CPU ms per second: ${figures.join(', ')}`);
}

const simulator = await startSimulator(['--scenario', 'empty']);
const cluster = simulator.clusters[0].name;
await simulator.call('POST', `/clusters/${cluster}/objects`, { resource: 'pods', object: pod });
const app = await startApp({ simulator });
let written = 0;
// Runs `body` in the page; a failure there stops the benchmark with its text.
async function page(body, args) {
  const result = await app.page(body, args);
  if (result.error !== undefined) throw new Error(result.error);
  return result.value;
}
// Where the current run's count of written lines starts: the writer paces itself on it.
let runStart = 0;

// A kept-alive connection to the simulator that it closed meanwhile fails once; the call is made again.
const callAgain = (method, path, body) =>
  simulator.call(method, path, body).catch(() => simulator.call(method, path, body));

// Writes batches at the set rate for `ms`; answers how many batches were sent late (the writer could not keep up).
async function writeFor(ms, coloured) {
  const started = Date.now();
  let late = 0;
  while (Date.now() - started < ms) {
    const lines = Array.from({ length: batch }, (_, i) => line(written + i, coloured));
    written += batch;
    const body = { namespace: 'default', pod: 'busy', container: 'app', lines };
    await callAgain('POST', `/clusters/${cluster}/logs`, body);
    const sent = written - runStart;
    const wait = started + (sent / rate) * 1000 - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    else late++;
  }
  return late;
}

// The simulator keeps every line written; each run starts on a short log so that it does not hold millions.
const resetLog = () =>
  callAgain('PUT', `/clusters/${cluster}/logs`, {
    namespace: 'default',
    pod: 'busy',
    container: 'app',
    lines: Array.from({ length: batch }, (_, i) => line(i, false)),
  });

async function openLogs(search, wrap) {
  await resetLog();
  await page(`window.__qmStore.getState().closeDetail();`);
  await page(
    `window.__qmStore.getState().openDetail({ context: args.cluster, kind: args.kind, namespace: 'default',
    name: 'busy' }, 'logs');`,
    { cluster, kind: podKind },
  );
  await page(`for (let i = 0; i < 200; i++) {
    if (document.querySelector('.logs input[placeholder="Search logs"]')) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the Logs tab did not open');`);
  if (search) await setSearch(search);
  if (wrap)
    await page(
      `document.evaluate('//label[normalize-space()="Wrap"]/input', document, null, 9, null).singleNodeValue.click();`,
    );
}

async function setSearch(text) {
  await page(
    `const input = document.querySelector('.logs input[placeholder="Search logs"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, args.text);
    input.dispatchEvent(new Event('input', { bubbles: true }));`,
    { text },
  );
}

async function run(name, { search = '', wrap = false, coloured = false } = {}) {
  await openLogs(search, wrap);
  await page(startRecording);
  runStart = written;
  const started = Date.now();
  const cpuBefore = cpuTimes(app.driverProcess.pid);
  const threadsBefore = webThreadTicks(app.driverProcess.pid);
  const late = await writeFor(seconds * 1000, coloured);
  const cpuAfter = cpuTimes(app.driverProcess.pid);
  const threadsAfter = webThreadTicks(app.driverProcess.pid);
  const wall = (Date.now() - started) / 1000;
  const achieved = Math.round((written - runStart) / wall);
  const recorded = await page(stopRecording);
  frameFigures(
    `${name} (${achieved.toLocaleString('en')} lines/s written${late ? `, ${late} batches late` : ''})`,
    recorded,
  );
  stepFigures(recorded.steps, recorded.times.at(-1) - recorded.times[0]);
  slowFrameFigures(recorded);
  await decodeFigure(coloured);
  const perThousand = (ticks) => (ticks / ((written - runStart) / 1000)).toFixed(1);
  console.log(
    `  CPU per second of streaming: page (web process) ${((cpuAfter.web - cpuBefore.web) / wall).toFixed(0)} ms, ` +
      `core and the rest ${((cpuAfter.other - cpuBefore.other) / wall).toFixed(0)} ms; per 1,000 lines: page ` +
      `${perThousand(cpuAfter.web - cpuBefore.web)} ms, ` +
      `core and the rest ${perThousand(cpuAfter.other - cpuBefore.other)} ms`,
  );
  threadFigures(threadsBefore, threadsAfter, wall);
}

// Key down in the search box to the first frame after the list was drawn for the new text, while the log streams.
async function keystrokes() {
  await openLogs('', false);
  runStart = written;
  const writing = writeFor(15_000, false);
  await new Promise((resolve) => setTimeout(resolve, 2_000));
  const latencies = [];
  for (const ch of 'needle id=1') {
    const latency = await page(
      `
      const input = document.querySelector('.logs input[placeholder="Search logs"]');
      input.focus();
      const before = document.querySelector('.log-status').textContent;
      const t0 = performance.now();
      input.dispatchEvent(new KeyboardEvent('keydown', { key: args.ch, bubbles: true }));
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, input.value + args.ch);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - t0;`,
      { ch },
    );
    latencies.push(latency);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await writing;
  const sorted = [...latencies].sort((a, b) => a - b);
  console.log(
    `search keystroke while streaming: ${latencies.length} keys, p50 ${ms(pct(sorted, 50))} ` +
      `p95 ${ms(pct(sorted, 95))} max ${ms(sorted.at(-1))}; ${load()}`,
  );
}

// Exactly 50,000 lines in the buffer (the 2,000 of the tail and 48,000 followed), then one copy of them all.
async function copyAll() {
  await openLogs('', false);
  // The tail must be in before more is written, or the first batch would fall before the tail's 2,000 lines.
  await page(`for (let i = 0; i < 400 && document.querySelector('.log-status').textContent !== '2000 lines'; i++)
    await new Promise((r) => setTimeout(r, 50));`);
  for (let i = 0; i < 24; i++) {
    const lines = Array.from({ length: batch }, (_, j) => line(batch * (i + 1) + j, false));
    const body = { namespace: 'default', pod: 'busy', container: 'app', lines };
    await callAgain('POST', `/clusters/${cluster}/logs`, body);
  }
  await page(`for (let i = 0; i < 400 && document.querySelector('.log-status').textContent !== '50000 lines'; i++)
    await new Promise((r) => setTimeout(r, 50));`);
  // The copy must come from a real click: the clipboard refuses a script's.
  await page(`window.__copyBench = performance.now();
    const seen = new MutationObserver(() => {
      const toast = [...document.querySelectorAll('.toast')].map((t) => t.textContent).find((t) => /[Cc]op/.test(t));
      if (toast && !window.__copyBenchDone) window.__copyBenchDone = { at: performance.now(), toast };
    });
    seen.observe(document.body, { childList: true, subtree: true });`);
  await app.driver.findElement(By.css('button[title="Copy visible logs"]')).click();
  const figures =
    await page(`for (let i = 0; i < 400 && !window.__copyBenchDone; i++) await new Promise((r) => setTimeout(r, 5));
    const done = window.__copyBenchDone ?? { at: performance.now(), toast: 'no toast' };
    return { ms: done.at - window.__copyBench, toast: done.toast, status: document.querySelector('.log-status').textContent };`);
  // The time includes the driver's click (its round trip into the window) as well as the copy.
  console.log(
    `copy visible logs at ${figures.status}: ${ms(figures.ms)} from before the click to "${figures.toast}"; ${load()}`,
  );
}

try {
  // The panel shows objects of open clusters only.
  await page(
    `for (let i = 0; i < 300 && !document.querySelector('.ctx-item'); i++) await new Promise((r) => setTimeout(r, 50));
    window.__qmStore.getState().openResources([args.cluster]);`,
    { cluster },
  );
  console.log(
    `followed log at ${rate.toLocaleString('en')} lines/s for ${seconds} s in batches of ${batch.toLocaleString('en')}`,
  );
  await run('plain');
  await run('search matching 10%', { search: 'needle' });
  await run('wrap on', { wrap: true });
  await run('every line coloured', { coloured: true });
  await keystrokes();
  await copyAll();
} finally {
  await app.close();
  await simulator.stop();
}
