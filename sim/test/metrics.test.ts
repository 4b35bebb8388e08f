// The metrics API: what kubectl top reads from it, usage that moves and follows the pods, and the switch for a
// cluster without a metrics server, with one that is down, and with one that refuses.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { quantityValue } from '../src/metrics.js';
import { Sim } from './harness.js';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface PodMetricsItem {
  metadata: { name: string; namespace: string };
  timestamp: string;
  window: string;
  containers: { name: string; usage: { cpu: string; memory: string } }[];
}

describe('metrics API', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'basic', '--metrics', 'serve']);
  });
  after(async () => sim.stop());

  const setMode = (metrics: string) => sim.control('PATCH', '/clusters/sim-1/switches', { metrics });

  test('kubectl top nodes and kubectl top pods -A print every node and every running pod', async () => {
    const nodes = JSON.parse((await sim.kubectl(['get', 'nodes', '-o', 'json'])).stdout).items;
    const top = await sim.kubectl(['top', 'nodes']);
    assert.equal(top.code, 0, top.stderr);
    const rows = top.stdout.trim().split('\n');
    assert.match(rows[0], /^NAME\s+CPU\(cores\)\s+CPU(%|\(%\))\s+MEMORY\(bytes\)\s+MEMORY(%|\(%\))/);
    assert.equal(rows.length - 1, nodes.length);
    for (const row of rows.slice(1)) assert.match(row, /^\S+\s+\d+m\s+\d+%\s+\d+Mi\s+\d+%/);

    const pods = JSON.parse((await sim.kubectl(['get', 'pods', '-A', '-o', 'json'])).stdout).items;
    const running = pods.filter((p: { status?: { phase?: string } }) => p.status?.phase === 'Running');
    assert.ok(running.length > 0 && running.length < pods.length, 'the basic scenario has running and other pods');
    const podsTop = await sim.kubectl(['top', 'pods', '-A']);
    assert.equal(podsTop.code, 0, podsTop.stderr);
    const podRows = podsTop.stdout.trim().split('\n');
    assert.match(podRows[0], /^NAMESPACE\s+NAME\s+CPU\(cores\)\s+MEMORY\(bytes\)/);
    const shown = new Set(podRows.slice(1).map((r) => r.split(/\s+/).slice(0, 2).join('/')));
    const expected = new Set(
      running.map(
        (p: { metadata: { namespace: string; name: string } }) => `${p.metadata.namespace}/${p.metadata.name}`,
      ),
    );
    assert.deepEqual(shown, expected);

    const containers = await sim.kubectl(['top', 'pods', '-n', running[0].metadata.namespace, '--containers']);
    assert.equal(containers.code, 0, containers.stderr);
    assert.match(
      containers.stdout,
      new RegExp(`${running[0].metadata.name}\\s+${running[0].spec.containers[0].name}\\s+\\d+m`),
    );
  });

  test('one pod, one namespace and all namespaces answer the same items; usage moves with time', async () => {
    const all = JSON.parse((await sim.request('/apis/metrics.k8s.io/v1beta1/pods')).body);
    assert.equal(all.kind, 'PodMetricsList');
    const first: PodMetricsItem = all.items[0];
    for (const c of first.containers) {
      assert.match(c.usage.cpu, /^\d+n$/);
      assert.match(c.usage.memory, /^\d+Ki$/);
    }
    const ns = JSON.parse(
      (await sim.request(`/apis/metrics.k8s.io/v1beta1/namespaces/${first.metadata.namespace}/pods`)).body,
    );
    assert.ok(ns.items.every((i: PodMetricsItem) => i.metadata.namespace === first.metadata.namespace));
    assert.ok(ns.items.some((i: PodMetricsItem) => i.metadata.name === first.metadata.name));
    await sleep(1100);
    const one = await sim.request(
      `/apis/metrics.k8s.io/v1beta1/namespaces/${first.metadata.namespace}/pods/${first.metadata.name}`,
    );
    assert.equal(one.status, 200);
    const later: PodMetricsItem & { kind: string } = JSON.parse(one.body);
    assert.equal(later.kind, 'PodMetrics');
    assert.deepEqual(
      later.containers.map((c) => c.name),
      first.containers.map((c) => c.name),
    );
    assert.notEqual(
      later.containers[0].usage.cpu,
      first.containers[0].usage.cpu,
      'a second later the CPU usage differs',
    );

    const missing = await sim.request(
      `/apis/metrics.k8s.io/v1beta1/namespaces/${first.metadata.namespace}/pods/no-such-pod`,
    );
    assert.equal(missing.status, 404);
    assert.equal(JSON.parse(missing.body).reason, 'NotFound');
  });

  test('a container with a limit, or else a request, uses about 20 to 80 % of it, as kubectl top shows', async () => {
    const withResources = (name: string, resources: object) => ({
      metadata: { name, namespace: 'default', uid: `${name}-uid` },
      spec: { nodeName: 'node-1', containers: [{ name: 'app', image: 'example/app:1', resources }] },
      status: { phase: 'Running' },
    });
    const made = [
      withResources('limited', { limits: { cpu: '500m', memory: '128Mi' }, requests: { cpu: '100m', memory: '64Mi' } }),
      withResources('requested', { requests: { cpu: '2', memory: '1Gi' } }),
    ];
    for (const pod of made) await sim.control('POST', '/clusters/sim-1/objects', { resource: 'pods', object: pod });
    try {
      // Every running container of the scenario and the two above, against its limit or else its request.
      const pods = JSON.parse((await sim.kubectl(['get', 'pods', '-A', '-o', 'json'])).stdout).items;
      const scale = new Map<string, { cpu?: number; memory?: number }>();
      for (const pod of pods) {
        for (const c of pod.spec.containers) {
          const of = (r: string) =>
            quantityValue(c.resources?.limits?.[r]) ?? quantityValue(c.resources?.requests?.[r]);
          scale.set(`${pod.metadata.namespace}/${pod.metadata.name}/${c.name}`, {
            cpu: of('cpu'),
            memory: of('memory'),
          });
        }
      }
      const top = await sim.kubectl(['top', 'pods', '-A', '--containers', '--no-headers']);
      assert.equal(top.code, 0, top.stderr);
      let checked = 0;
      for (const row of top.stdout.trim().split('\n')) {
        const [namespace, pod, container, cpu, memory] = row.trim().split(/\s+/);
        const limits = scale.get(`${namespace}/${pod}/${container}`);
        assert.ok(limits, row);
        const figures: [number, number | undefined][] = [
          [quantityValue(cpu)!, limits.cpu],
          [quantityValue(memory)!, limits.memory],
        ];
        for (const [used, of] of figures) {
          if (of === undefined) continue;
          // kubectl rounds to whole millicores and mebibytes: allow one unit either way.
          const slack = of === limits.cpu ? 0.001 : 1048576;
          assert.ok(used >= 0.15 * of - slack && used <= 0.8 * of + slack, `${row}: ${used} of ${of}`);
          checked++;
        }
      }
      assert.ok(checked >= 4, `only ${checked} figures had a limit or request`);
    } finally {
      for (const pod of made) {
        await sim.control(
          'DELETE',
          `/clusters/sim-1/objects?resource=pods&namespace=default&name=${pod.metadata.name}&gracePeriodSeconds=0`,
        );
      }
    }
  });

  test('quantities read as Kubernetes writes them', () => {
    const cases: [unknown, number | undefined][] = [
      ['250m', 0.25],
      ['2', 2],
      ['1.5', 1.5],
      ['100000n', 0.0001],
      ['128Mi', 134217728],
      ['1Gi', 1073741824],
      ['64Ki', 65536],
      ['1k', 1000],
      ['1M', 1e6],
      ['1e3', 1000],
      ['.5', 0.5],
      ['', undefined],
      ['Mi', undefined],
      ['12 Mi', undefined],
      [null, undefined],
      [5, undefined],
    ];
    for (const [text, value] of cases) assert.equal(quantityValue(text), value, String(text));
  });

  test('a pod that is created or deleted appears in or leaves the metrics', async () => {
    const pod = {
      metadata: { name: 'fresh', namespace: 'default', uid: 'fresh-uid' },
      spec: {
        nodeName: 'node-1',
        containers: [
          { name: 'app', image: 'example/app:1' },
          { name: 'side', image: 'example/side:1' },
        ],
      },
      status: { phase: 'Running' },
    };
    await sim.control('POST', '/clusters/sim-1/objects', { resource: 'pods', object: pod });
    const made = await sim.request('/apis/metrics.k8s.io/v1beta1/namespaces/default/pods/fresh');
    assert.equal(made.status, 200);
    assert.deepEqual(
      JSON.parse(made.body).containers.map((c: { name: string }) => c.name),
      ['app', 'side'],
    );
    await sim.control(
      'DELETE',
      '/clusters/sim-1/objects?resource=pods&namespace=default&name=fresh&gracePeriodSeconds=0',
    );
    const gone = await sim.request('/apis/metrics.k8s.io/v1beta1/namespaces/default/pods/fresh');
    assert.equal(gone.status, 404);
    const list = JSON.parse((await sim.request('/apis/metrics.k8s.io/v1beta1/pods')).body);
    assert.ok(!list.items.some((i: PodMetricsItem) => i.metadata.name === 'fresh'));
  });

  test('absent: a 404 page and no group in discovery, as a real server without a metrics server', async () => {
    await setMode('absent');
    try {
      const nodes = await sim.request('/apis/metrics.k8s.io/v1beta1/nodes');
      assert.equal(nodes.status, 404);
      assert.equal(nodes.body, '404 page not found\n');
      assert.match(String(nodes.headers['content-type']), /^text\/plain/);
      const groups = JSON.parse((await sim.request('/apis', { Accept: 'application/json' })).body);
      assert.ok(!groups.groups.some((g: { name: string }) => g.name === 'metrics.k8s.io'));
      const top = await sim.kubectl(['top', 'pods', '-A']);
      assert.notEqual(top.code, 0);
      assert.match(top.stderr, /Metrics API not available/);
    } finally {
      await setMode('serve');
    }
  });

  test('unavailable answers 503 and forbidden 403, each with a Status', async () => {
    const cases: [string, number, string, RegExp][] = [
      ['unavailable', 503, 'ServiceUnavailable', /the server is currently unable to handle the request/],
      [
        'forbidden',
        403,
        'Forbidden',
        /pods\.metrics\.k8s\.io is forbidden: User "admin" cannot list resource "pods" in API group "metrics\.k8s\.io" at the cluster scope/,
      ],
    ];
    try {
      for (const [mode, code, reason, message] of cases) {
        await setMode(mode);
        const answer = await sim.request('/apis/metrics.k8s.io/v1beta1/pods');
        assert.equal(answer.status, code, mode);
        const status = JSON.parse(answer.body);
        assert.equal(status.reason, reason);
        assert.match(status.message, message);
        const top = await sim.kubectl(['top', 'pods', '-A']);
        assert.notEqual(top.code, 0, mode);
        assert.match(top.stderr, new RegExp(`\\(${reason}\\)`), mode);
      }
    } finally {
      await setMode('serve');
    }
  });

  test('an unknown mode is refused', async () => {
    await assert.rejects(setMode('sometimes'), /unknown metrics mode/);
  });
});
