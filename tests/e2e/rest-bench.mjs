// The whole program at rest: the README's demo (the simulator's demo clusters) on the overview of the optimised
// program's real window, freshly started. Once every card has its answer and the program has rested a while, the
// proportional set size (PSS, from /proc/PID/smaps_rollup: each shared page counted by the share of it a process
// holds) of the core (the program's own process), the web process and the network process, and their sum, sampled
// every few seconds; with its anonymous and file-backed parts, and the machine's load average.
// Prints figures; asserts nothing. Usage: node rest-bench.mjs [--settle 20] [--samples 6] [--every 10], under a
// display (scripts/bench.sh rest runs it under xvfb-run).
import { closeSync, openSync, readFileSync, readSync } from 'node:fs';
import { loadavg } from 'node:os';
import { parseArgs } from 'node:util';
import { By } from 'selenium-webdriver';
import { App, descendantsOf, isWebProcess, startSimulator } from './harness.mjs';

const { values } = parseArgs({
  options: {
    settle: { type: 'string', default: '20' },
    samples: { type: 'string', default: '6' },
    every: { type: 'string', default: '10' },
  },
});
const settleMs = Number(values.settle) * 1000;
const samples = Number(values.samples);
const everyMs = Number(values.every) * 1000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');
// Megabytes of 10^6 bytes (the kernel counts KiB).
const mb = (kib) => ((kib * 1024) / 1e6).toFixed(1);

// The program is the process the driver started; the web and network processes are the program's children.
function programProcesses(app) {
  const below = descendantsOf(app.driverProcess.pid);
  const core = below.find(({ parent }) => parent === app.driverProcess.pid);
  const children = below.filter(({ parent }) => parent === core?.pid);
  return {
    core: core?.pid,
    web: children.find(isWebProcess)?.pid,
    network: children.find(({ name }) => name.startsWith('WebKitNetwork'))?.pid,
  };
}

// Pss and its anonymous and file-backed parts, in KiB; zero for a process that is gone.
function pss(pid) {
  const figures = { Pss: 0, Pss_Anon: 0, Pss_File: 0 };
  if (!pid) return figures;
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    for (const key of Object.keys(figures))
      figures[key] = Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  } catch {
    // gone meanwhile
  }
  return figures;
}

// The physical pages the processes map, each counted once: what the three would hold alone, with no other process
// sharing their libraries (PSS divides a library's pages among every process on the machine that maps it, so it
// depends on what else runs). Read from /proc/PID/pagemap, whose page frame numbers only root may see: null otherwise.
function distinctPages(pids) {
  const frames = new Set();
  const chunkPages = 1 << 16;
  const buffer = Buffer.alloc(chunkPages * 8);
  for (const pid of pids.filter(Boolean)) {
    let fd;
    try {
      const resident = [];
      let range;
      for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
        const bounds = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (bounds) range = [parseInt(bounds[1], 16), parseInt(bounds[2], 16)];
        else if (/^Rss:\s+[1-9]/.test(line)) resident.push(range);
      }
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
      for (const [low, high] of resident) {
        for (let page = low / 4096; page < high / 4096; page += chunkPages) {
          const count = Math.min(chunkPages, high / 4096 - page);
          const bytes = readSync(fd, buffer, 0, count * 8, page * 8);
          for (let offset = 0; offset < bytes; offset += 8) {
            const top = buffer.readUInt32LE(offset + 4);
            if ((top & 0x80000000) === 0) continue; // not present
            const frame = (top & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(offset);
            if (frame !== 0) frames.add(frame);
          }
        }
      }
    } catch {
      // gone meanwhile
    } finally {
      if (fd !== undefined) closeSync(fd);
    }
  }
  return frames.size === 0 ? null : frames.size * 4; // KiB
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const simulator = await startSimulator(['--scenario', 'demo']);
try {
  const app = await new App({ env: { KUBECONFIG: simulator.kubeconfig } }).start();
  try {
    const started = Date.now();
    // On the overview every context has a card; it leaves "loading" once its probe answered.
    await app.driver.wait(
      async () => {
        const cards = await app.driver.findElements(By.css('.card'));
        const waiting = await app.driver.findElements(By.css('.card.loading, .card.idle'));
        return cards.length > 0 && waiting.length === 0;
      },
      60_000,
      'the overview did not finish probing',
    );
    const cards = (await app.driver.findElements(By.css('.card'))).length;
    console.log(
      `overview of ${cards} contexts probed ${Date.now() - started} ms after the page was ready; ` +
        `resting ${settleMs / 1000} s`,
    );
    await sleep(settleMs);

    const processes = programProcesses(app);
    const names = ['core', 'web', 'network'];
    const taken = { core: [], web: [], network: [], sum: [], alone: [] };
    console.log(
      `PSS in MB (anonymous + file-backed), one sample every ${everyMs / 1000} s; "alone": the three ` +
        "processes' distinct pages, as if no other process shared their libraries:",
    );
    for (let i = 0; i < samples; i += 1) {
      if (i > 0) await sleep(everyMs);
      const figures = Object.fromEntries(names.map((name) => [name, pss(processes[name])]));
      const sum = names.reduce((total, name) => total + figures[name].Pss, 0);
      const alone = distinctPages(names.map((name) => processes[name]));
      for (const name of names) taken[name].push(figures[name].Pss);
      taken.sum.push(sum);
      if (alone !== null) taken.alone.push(alone);
      const parts = names.map((name) => {
        const { Pss, Pss_Anon, Pss_File } = figures[name];
        return `${name} ${mb(Pss)} (${mb(Pss_Anon)} + ${mb(Pss_File)})`;
      });
      console.log(
        `  ${parts.join(', ')}; sum ${mb(sum)}; alone ${alone === null ? 'n/a (needs root)' : mb(alone)}; ` +
          `load ${load()}`,
      );
    }
    console.log(
      `median PSS: core ${mb(median(taken.core))} MB, web process ${mb(median(taken.web))} MB, ` +
        `network process ${mb(median(taken.network))} MB, sum ${mb(median(taken.sum))} MB` +
        `${taken.alone.length > 0 ? `; alone ${mb(median(taken.alone))} MB` : ''}; load ${load()}`,
    );
  } finally {
    await app.close();
  }
} finally {
  await simulator.stop();
}
