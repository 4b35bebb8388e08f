// Starts the simulator: N clusters, their kubeconfig and the control API; prints one JSON line saying where they
// are and runs until SIGTERM/SIGINT or until standard input closes.

import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Cluster } from './cluster.js';
import type { DiscoveryMode, Profile } from './config.js';
import { Control } from './control.js';
import './exec.js'; // the exec subresource's websocket
import { contextsOf, writeKubeconfig } from './kubeconfig.js';
import { METRICS_MODES, type MetricsMode } from './metrics.js';
import { applyScenario, DEMO_NAMES, type ScenarioName } from './scenario.js';

interface Options {
  clusters: number;
  names?: string[];
  scenario: ScenarioName;
  discovery: DiscoveryMode;
  profile: Profile;
  seed: number;
  dir?: string;
  controlPort: number;
  churn: number;
  metrics?: MetricsMode;
  ignoreStdin: boolean;
}

const USAGE = `usage: node sim/dist/src/main.js [options]
  --clusters N          number of clusters (default 1; the demo scenario defaults to 3)
  --names a,b           cluster names (default sim-1, sim-2, ...; the demo: prod-eu, staging, dev)
  --scenario S          empty | basic | demo | health (default basic)
  --discovery M         v2 | v2beta1 | legacy (default v2)
  --profile P           v1.28 | v1.36 table profile (default v1.36)
  --seed N              seed of the generated objects (default 1)
  --dir PATH            folder for the kubeconfig and keys (default: a new temporary folder, removed at exit)
  --control-port N      port of the control API (default: any free port)
  --churn R             changes per second to pods of every cluster (demo default 2)
  --metrics M           serve | absent | unavailable | forbidden: the metrics API (default absent; demo serve)
  --ignore-stdin        keep running when standard input closes`;

function parseArgs(argv: string[]): Options {
  const o: Options = {
    clusters: 0,
    scenario: 'basic',
    discovery: 'v2',
    profile: 'v1.36',
    seed: 1,
    controlPort: 0,
    churn: -1,
    ignoreStdin: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`${a} needs a value`);
      return v;
    };
    const oneOf = <T extends string>(v: string, allowed: T[]): T => {
      if (!allowed.includes(v as T)) throw new Error(`${a} must be one of ${allowed.join(', ')}`);
      return v as T;
    };
    switch (a) {
      case '--clusters':
        o.clusters = Number(value());
        break;
      case '--names':
        o.names = value()
          .split(',')
          .filter((s) => s !== '');
        break;
      case '--scenario':
        o.scenario = oneOf(value(), ['empty', 'basic', 'demo', 'health']);
        break;
      case '--discovery':
        o.discovery = oneOf(value(), ['v2', 'v2beta1', 'legacy']);
        break;
      case '--profile':
        o.profile = oneOf(value(), ['v1.28', 'v1.36']);
        break;
      case '--seed':
        o.seed = Number(value());
        break;
      case '--dir':
        o.dir = value();
        break;
      case '--control-port':
        o.controlPort = Number(value());
        break;
      case '--churn':
        o.churn = Number(value());
        break;
      case '--metrics':
        o.metrics = oneOf(value(), METRICS_MODES);
        break;
      case '--ignore-stdin':
        o.ignoreStdin = true;
        break;
      case '--help':
        process.stdout.write(USAGE + '\n');
        process.exit(0);
        break;
      default:
        throw new Error(`unknown option: ${a}\n${USAGE}`);
    }
  }
  if (o.names) o.clusters = o.names.length;
  if (o.clusters === 0) o.clusters = o.scenario === 'demo' ? 3 : 1;
  if (!Number.isInteger(o.clusters) || o.clusters < 1 || o.clusters > 64)
    throw new Error('--clusters must be between 1 and 64');
  if (o.churn < 0) o.churn = o.scenario === 'demo' ? 2 : 0;
  o.metrics ??= o.scenario === 'demo' ? 'serve' : 'absent';
  return o;
}

async function main(): Promise<void> {
  let opts: Options;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`${(e as Error).message}\n`);
    process.exit(2);
  }
  const ownDir = opts.dir === undefined;
  const dir = ownDir ? mkdtempSync(join(tmpdir(), 'quillmarsh-sim-')) : resolve(opts.dir!);
  if (!ownDir) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const names =
    opts.names ??
    Array.from({ length: opts.clusters }, (_, i) =>
      opts.scenario === 'demo' && i < DEMO_NAMES.length ? DEMO_NAMES[i] : `sim-${i + 1}`,
    );
  const clusters: Cluster[] = [];
  for (const [i, name] of names.entries()) {
    const c = await Cluster.start({
      name,
      dir,
      switches: { discovery: opts.discovery, profile: opts.profile, metrics: opts.metrics },
    });
    applyScenario(c, opts.scenario, opts.scenario === 'demo' ? opts.seed : opts.seed + i * 1000, i);
    clusters.push(c);
  }
  const kubeconfig = join(dir, 'kubeconfig');
  // The demo shows each cluster once; the tests reach every cluster through every kind of user.
  const everyUser = opts.scenario !== 'demo';
  const contexts = writeKubeconfig(kubeconfig, clusters, everyUser);
  const control = new Control(clusters);
  await control.start(opts.controlPort);
  const churned =
    opts.scenario === 'demo'
      ? [
          ['', 'pods'],
          ['apps', 'deployments'],
          ['', 'nodes'],
          ['batch', 'jobs'],
        ]
      : [['', 'pods']];
  if (opts.churn > 0) {
    for (const c of clusters)
      control.churn(c.name).start(
        opts.churn,
        churned.map(([g, p]) => c.kindByResource(g, p)!),
        opts.seed,
      );
  }

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await control.close();
    await Promise.all(clusters.map((c) => c.close()));
    if (ownDir) rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  };
  process.on('SIGTERM', () => void stop());
  process.on('SIGINT', () => void stop());
  if (!opts.ignoreStdin) {
    process.stdin.on('end', () => void stop());
    process.stdin.on('error', () => void stop());
    process.stdin.resume();
  }

  const line = {
    kubeconfig,
    control: `http://127.0.0.1:${control.port}`,
    clusters: clusters.map((c) => ({
      name: c.name,
      port: c.port,
      server: c.server_url,
      ca: c.ca.certFile,
      contexts: contextsOf(c, everyUser).map((x) => x.name),
    })),
    contexts,
  };
  process.stdout.write(JSON.stringify(line) + '\n');
}

void main();
