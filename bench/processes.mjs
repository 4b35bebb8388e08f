// What the benchmarks that drive the simulator and the native benchmarks as processes share: running a program for
// its output, starting an empty simulator, calling its control API, and the machine's load average to print.
import { execFile, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..');

export const run = (file, args, env = {}) =>
  new Promise((resolve, reject) => {
    execFile(file, args, { env: { ...process.env, ...env }, maxBuffer: 1 << 30 }, (err, stdout, stderr) =>
      err ? reject(new Error(`${file} ${args.join(' ')}: ${err.message}\n${stderr}`)) : resolve(stdout),
    );
  });

// The simulator prints one line with its addresses once it listens.
export async function startSim() {
  const child = spawn(process.execPath, [join(root, 'sim/dist/src/main.js'), '--scenario', 'empty'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`simulator exited with ${code}`)));
  });
  return { child, info: JSON.parse(first) };
}

export async function control(info, method, path, body) {
  const res = await fetch(info.control + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body && JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status}`);
}

export const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');
