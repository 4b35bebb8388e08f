// kubectl, the reference client, against the simulator.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { kubectlPath, Sim } from './harness.js';
import { SEEDED } from '../src/scenario.js';

describe('kubectl against a basic cluster', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'basic']);
  });
  after(async () => sim.stop());

  test('picks a 1.32 client from /version', async () => {
    const r = await sim.kubectl(['version', '-o', 'json']);
    assert.equal(r.code, 0, r.stderr);
    assert.match(JSON.parse(r.stdout).serverVersion.gitVersion, /^v1\.32\./);
  });

  test('every kind of user in the kubeconfig gets in', async () => {
    const contexts = await sim.kubectl(['config', 'get-contexts', '-o', 'name']);
    assert.deepEqual(contexts.stdout.trim().split('\n').sort(), [
      'sim-1',
      'sim-1-basic',
      'sim-1-cert',
      'sim-1-restricted',
    ]);
    for (const ctx of ['sim-1', 'sim-1-cert', 'sim-1-basic']) {
      const r = await sim.kubectl(['--context', ctx, 'get', 'namespaces', '-o', 'name']);
      assert.equal(r.code, 0, `${ctx}: ${r.stderr}`);
      assert.match(r.stdout, /namespace\/team-a/);
    }
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const users = new Set(log.entries.map((e: { user: string }) => e.user));
    for (const u of ['admin', 'cert-admin', 'basic-admin']) assert.ok(users.has(u), `log has no request of ${u}`);
  });

  test('the restricted user lists pods of its namespace and is refused the rest', async () => {
    const ok = await sim.kubectl(['--context', 'sim-1-restricted', 'get', 'pods', '-o', 'name']);
    assert.equal(ok.code, 0, ok.stderr);
    const denied = await sim.kubectl(['--context', 'sim-1-restricted', 'get', 'namespaces']);
    assert.notEqual(denied.code, 0);
    assert.match(
      denied.stderr,
      /Error from server \(Forbidden\): namespaces is forbidden: User "system:serviceaccount:team-a:pod-lister" cannot list resource "namespaces" in API group "" at the cluster scope/,
    );
    const all = await sim.kubectl(['--context', 'sim-1-restricted', 'get', 'pods', '-A']);
    assert.match(all.stderr, /cannot list resource "pods" in API group "" at the cluster scope/);
  });

  test('get of every seeded kind, -o wide and -o json', async () => {
    for (const [group, plural] of SEEDED) {
      const resource = group ? `${plural}.${group}` : plural;
      const wide = await sim.kubectl(['get', resource, '-A', '-o', 'wide']);
      assert.equal(wide.code, 0, `${resource}: ${wide.stderr}`);
      const lines = wide.stdout.trim().split('\n');
      assert.ok(lines.length >= 2, `${resource} has rows`);
      assert.ok(
        !/\bCREATED AT\b/.test(lines[0]) || ['roles', 'clusterroles', 'customresourcedefinitions'].includes(plural),
        `${resource} is printed by the server: ${lines[0]}`,
      );
      const json = await sim.kubectl(['get', resource, '-A', '-o', 'json']);
      assert.equal(json.code, 0, `${resource}: ${json.stderr}`);
      assert.equal(JSON.parse(json.stdout).items.length, lines.length - 1, resource);
    }
  });

  test('--server-print=false asks for plain objects and kubectl prints them itself', async () => {
    await sim.control('DELETE', '/clusters/sim-1/log');
    const r = await sim.kubectl(['get', 'pods', '-A', '--server-print=false']);
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stdout.split('\n')[0], /^NAMESPACE\s+NAME\s+/);
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const list = log.entries.find((e: { path: string }) => e.path === '/api/v1/pods');
    assert.doesNotMatch(String(list.headers.accept), /as=Table/);
  });

  test('stops when its standard input closes', async () => {
    const other = await Sim.start(['--scenario', 'empty']);
    await other.stop();
    assert.equal(other.running, false);
  });
});

describe('the demo scenario', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'demo', '--churn', '20']);
  });
  after(async () => sim.stop());

  test('three clusters with a realistic health mix, each one context in the kubeconfig', async () => {
    assert.deepEqual(
      sim.info.clusters.map((c) => c.name),
      ['prod-eu', 'staging', 'dev'],
    );
    // A newcomer's window lists every context: the demo's are the clusters, once each.
    const contexts = await sim.kubectl(['config', 'get-contexts', '-o', 'name']);
    assert.deepEqual(contexts.stdout.trim().split('\n').sort(), ['dev', 'prod-eu', 'staging']);
    assert.deepEqual(
      sim.info.clusters.map((c) => c.contexts),
      [['prod-eu'], ['staging'], ['dev']],
    );
    const statuses = new Set<string>();
    for (const c of sim.info.clusters) {
      const r = await sim.kubectl(['--context', c.name, 'get', 'pods', '-A', '--no-headers']);
      assert.equal(r.code, 0, r.stderr);
      for (const line of r.stdout.trim().split('\n')) statuses.add(line.trim().split(/\s+/)[3]);
    }
    for (const s of ['Running', 'CrashLoopBackOff', 'Completed'])
      assert.ok(statuses.has(s), `some pod is ${s}: ${[...statuses]}`);
    const nodes = await sim.kubectl(['--context', 'prod-eu', 'get', 'nodes', '--no-headers']);
    assert.match(nodes.stdout, /\sNotReady\s/);
    const state = await sim.control('GET', '/');
    assert.ok(state.clusters.every((c: { churn: { rate: number } }) => c.churn.rate === 20));
  });
});

describe('kubectl exec against the simulator', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    const pod = {
      apiVersion: 'v1',
      kind: 'Pod',
      metadata: { name: 'web', namespace: 'default' },
      spec: { containers: [{ name: 'app' }] },
      status: { phase: 'Running' },
    };
    await sim.control('POST', '/clusters/sim-1/objects', { resource: 'pods', object: pod });
  });
  after(async () => sim.stop());

  /** kubectl with `input` piped to its standard input. */
  function kubectlWithInput(args: string[], input: string): Promise<{ code: number; stdout: string; stderr: string }> {
    return new Promise((resolve) => {
      const child = spawn(kubectlPath(), args, { env: { ...process.env, KUBECONFIG: sim.info.kubeconfig } });
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (d: Buffer) => (stdout += d.toString('utf8')));
      child.stderr.on('data', (d: Buffer) => (stderr += d.toString('utf8')));
      child.on('close', (code) => resolve({ code: code ?? -1, stdout, stderr }));
      child.stdin.end(input);
    });
  }

  test('runs a command and prints its output', async () => {
    const r = await sim.kubectl(['exec', 'web', '--', 'echo', 'hi']);
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, 'hi\n');
    const { sessions } = await sim.control('GET', `/clusters/${sim.cluster.name}/exec`);
    assert.equal(sessions.at(-1).protocol, 'v5.channel.k8s.io');
  });

  test('-i passes piped input through and ends it', async () => {
    const r = await kubectlWithInput(['exec', '-i', 'web', '--', 'cat'], 'piped line\nand more\n');
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, 'piped line\nand more\n');
    const { sessions } = await sim.control('GET', `/clusters/${sim.cluster.name}/exec`);
    assert.equal(sessions.at(-1).inputEnded, true);
  });

  test("the exit code of the remote command is kubectl's", async () => {
    const r = await sim.kubectl(['exec', 'web', '--', 'sh', '-c', 'exit 3']);
    assert.equal(r.code, 3, r.stderr);
    assert.match(r.stderr, /command terminated with exit code 3/);
  });

  test("an unknown container is the server's refusal", async () => {
    const r = await sim.kubectl(['exec', 'web', '-c', 'nope', '--', 'echo', 'hi']);
    assert.notEqual(r.code, 0);
    assert.match(r.stderr, /container nope is not valid for pod web/);
  });
});
