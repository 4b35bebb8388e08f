// Starts the built program under WebKitWebDriver (the program enables automation only with its flag) and hands
// out a selenium session on its window. Needs a display: the test command runs this under xvfb-run.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = join(process.env.QM_BUILD_DIR ?? join(root, 'build'), 'quillmarsh');
export const origin = 'quillmarsh://localhost';

const sessionTimeoutMs = 30_000;

// A piece the window tests need that is not there fails the start at once, naming it and what to run.
function missing(what, remedy) {
  return new Error(`${what}: run ${remedy} first`);
}

function onPath(command, path = '') {
  return path.split(delimiter).some((dir) => dir !== '' && existsSync(join(dir, command)));
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForDriver(url, driverProcess) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProcess.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Every process below `pid` (the program the driver started, and the web and network processes the program
// started), read from /proc since the driver does not tell. Each is named by its id and start time, so that an id
// the system hands out again later is not taken for it; with its name (the kernel keeps 15 characters) and the CPU
// ticks it has used so far, for the benchmarks.
function processTable() {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ticks = Number(fields[11]) + Number(fields[12]);
      if (fields[0] === 'Z') continue;
      table.push({ pid: Number(entry), parent: Number(fields[1]), start: fields[19], name, ticks });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

export const isWebProcess = ({ name }) => name.startsWith('WebKitWebProces');

export function descendantsOf(pid) {
  const table = processTable();
  const found = [];
  const parents = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const process of table) {
      if (parents.has(process.parent) && !parents.has(process.pid)) {
        parents.add(process.pid);
        found.push(process);
        grew = true;
      }
    }
  }
  return found;
}

function stillRunning(processes) {
  const running = new Map(processTable().map((p) => [p.pid, p.start]));
  return processes.filter((p) => running.get(p.pid) === p.start);
}

async function waitUntil(condition, ms) {
  const deadline = Date.now() + ms;
  while (!condition() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// One program under one driver. `home` is a private folder for the program's data (kept across `restart`, so that
// what the page stored can be read again); `env` adds variables (KUBECONFIG, for one); `program` is another copy of
// the executable to start.
export class App {
  constructor({ env = {}, home, program = binary } = {}) {
    this.home = home ?? mkdtempSync(join(tmpdir(), 'qm-e2e-'));
    this.ownsHome = !home;
    this.env = env;
    this.program = program;
  }

  async start() {
    if (!existsSync(this.program)) throw missing(`the program is not built (${this.program})`, 'bash scripts/build.sh');
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_CONFIG_HOME: join(this.home, 'config'),
      XDG_DATA_HOME: join(this.home, 'data'),
      XDG_CACHE_HOME: join(this.home, 'cache'),
      ...this.env,
    };
    if (!onPath('WebKitWebDriver', env.PATH)) {
      throw missing('WebKitWebDriver is not installed', 'bash scripts/setup.sh');
    }
    const port = await freePort();
    this.driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.driverExited = new Promise((r) => this.driverProcess.once('exit', r));
    this.driverLog = '';
    this.driverProcess.stderr.on('data', (chunk) => {
      this.driverLog += chunk;
    });
    const url = `http://127.0.0.1:${port}`;
    await waitForDriver(url, this.driverProcess);
    const capabilities = {
      browserName: 'quillmarsh',
      'webkitgtk:browserOptions': { binary: this.program, args: ['--automation'] },
    };
    this.driver = await withTimeout(
      new Builder().usingServer(url).withCapabilities(capabilities).build(),
      sessionTimeoutMs,
      'session creation',
    );
    await this.driver.manage().setTimeouts({ script: 60_000 });
    await this.waitForBridge();
    return this;
  }

  // The page is ours and its bridge is in place. While a page is being replaced the driver may fail to reach it;
  // that counts as not yet.
  async waitForBridge() {
    await this.driver.wait(
      async () =>
        this.driver
          .executeScript('return document.readyState === "complete" && !!window.__QM_IPC__')
          .catch(() => false),
      15_000,
    );
  }

  // The ids of the web processes that show the program's page (children of the program the driver started).
  webProcessIds() {
    const pid = this.driverProcess?.pid;
    if (!pid) return [];
    return descendantsOf(pid)
      .filter(isWebProcess)
      .map(({ pid: id }) => id);
  }

  // Runs `body` (the source of an async function of `args`) in the page and returns its result; a failure in the
  // page comes back as {error}.
  async page(body, args = {}) {
    const outcome = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (args) => { ${body} })(arguments[0]).then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : String(error?.message ?? error) }));`,
      args,
    );
    return outcome;
  }

  async invoke(cmd, args = {}) {
    return this.page('return window.__QM_IPC__.invoke(args.cmd, args.args);', { cmd, args });
  }

  async stop() {
    const pid = this.driverProcess?.pid;
    // Taken before the session ends: once the program has gone, its web processes no longer hang below the driver.
    const started = pid ? descendantsOf(pid) : [];
    try {
      if (this.driver) await withTimeout(this.driver.quit(), 10_000, 'session end');
    } catch {
      // the program is ended below
    }
    this.driver = undefined;
    if (!this.driverProcess) return;
    // Ending the session ends the program; give it the time to write its website data. Whatever is still there
    // afterwards (the program, or a web process still busy with the last page) is ended by its id, and the home
    // folder is only removed once none of them can write to it any more.
    await waitUntil(() => stillRunning(started).length === 0, 10_000);
    for (const { pid: leftover } of stillRunning(started)) {
      try {
        process.kill(leftover, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    await waitUntil(() => stillRunning(started).length === 0, 10_000);
    if (this.driverProcess.exitCode === null) this.driverProcess.kill('SIGTERM');
    await this.driverExited;
  }

  async close() {
    await this.stop();
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

// The program (`App`'s options), on the clusters of `simulator` when one is given. A start that fails ends what it
// had started, the driver and the program's home folder included.
export async function startApp({ simulator, env = {}, ...options } = {}) {
  const app = new App({ ...options, env: simulator ? { KUBECONFIG: simulator.kubeconfig, ...env } : env });
  try {
    return await app.start();
  } catch (error) {
    await app.close();
    throw error;
  }
}

// The cluster simulator (sim/, built by the build script) with `args`; resolves once it listens.
export async function startSimulator(args = []) {
  const main = join(root, 'sim/dist/src/main.js');
  if (!existsSync(main)) throw missing(`the simulator is not built (${main})`, 'bash scripts/build.sh');
  const child = spawn(process.execPath, [main, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.once('exit', r));
  const ready = await withTimeout(
    new Promise((resolveReady, reject) => {
      let text = '';
      child.stdout.on('data', (chunk) => {
        text += chunk;
        const newline = text.indexOf('\n');
        if (newline >= 0) resolveReady(JSON.parse(text.slice(0, newline)));
      });
      child.once('exit', (code) => reject(new Error(`the simulator exited with ${code}`)));
    }),
    30_000,
    'simulator start',
  ).catch((error) => {
    // A simulator that never said it listens is ended, or its open pipes would keep the test process alive.
    child.kill('SIGKILL');
    throw error;
  });
  return {
    ...ready,
    // One call of the control API (sim/README.md); its JSON answer, or an error naming the call.
    async call(method, path, body) {
      const response = await fetch(ready.control + path, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = await response.json();
      if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
      return answer;
    },
    async stop() {
      child.stdin.end(); // the simulator stops when its standard input closes
      await withTimeout(exited, 10_000, 'simulator stop').catch(() => child.kill('SIGKILL'));
    },
  };
}
