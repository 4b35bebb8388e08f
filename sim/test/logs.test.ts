// Container logs at pods/{name}/log: the query as the server reads it, its errors, followed answers, the control
// calls that feed them, and kubectl reading them.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { kubectlPath, Sim } from './harness.js';

const running = (name: string) => ({
  name,
  state: { running: { startedAt: '2026-01-01T00:00:00Z' } },
  lastState: {},
  ready: true,
  restartCount: 0,
});

/** A scheduled pod whose containers run, with their statuses (`statuses` replaces the running ones). */
function pod(
  name: string,
  containers: string[],
  extra: { init?: string[]; statuses?: object[]; nodeName?: string | null } = {},
) {
  const spec: Record<string, unknown> = { containers: containers.map((c) => ({ name: c, image: `example/${c}:1` })) };
  if (extra.init) spec.initContainers = extra.init.map((c) => ({ name: c, image: 'busybox' }));
  if (extra.nodeName !== null) spec.nodeName = extra.nodeName ?? 'node-1';
  return {
    resource: 'pods',
    object: {
      metadata: { name, namespace: 'logs' },
      spec,
      status: { phase: 'Running', containerStatuses: extra.statuses ?? containers.map(running) },
    },
  };
}

const path = (name: string, query = '') => `/api/v1/namespaces/logs/pods/${name}/log${query ? `?${query}` : ''}`;

describe('pod logs', () => {
  let sim: Sim;
  const put = (body: object) => sim.control('POST', '/clusters/sim-1/objects', body);
  const setLog = (name: string, lines: string[], container?: string) =>
    sim.control('PUT', '/clusters/sim-1/logs', { namespace: 'logs', pod: name, container, lines });
  const append = (body: object) => sim.control('POST', '/clusters/sim-1/logs', { namespace: 'logs', ...body });

  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await put(pod('one', ['app']));
    await put(pod('two', ['web', 'sidecar'], { init: ['setup'] }));
    await put(pod('pair', ['a', 'b']));
    await put(pod('unscheduled', ['app'], { nodeName: null }));
    await put(
      pod('crashing', ['app'], {
        statuses: [
          {
            name: 'app',
            state: { waiting: { reason: 'CrashLoopBackOff' } },
            lastState: {
              terminated: {
                exitCode: 1,
                reason: 'Error',
                startedAt: '2026-01-01T00:00:00Z',
                finishedAt: '2026-01-01T00:01:00Z',
              },
            },
            ready: false,
            restartCount: 4,
          },
        ],
      }),
    );
    await put(
      pod('creating', ['app'], {
        statuses: [
          {
            name: 'app',
            state: { waiting: { reason: 'ContainerCreating' } },
            lastState: {},
            ready: false,
            restartCount: 0,
          },
        ],
      }),
    );
    await put(
      pod('pulling', ['app'], {
        statuses: [
          {
            name: 'app',
            state: { waiting: { reason: 'ImagePullBackOff' } },
            lastState: {},
            ready: false,
            restartCount: 0,
          },
        ],
      }),
    );
    await setLog('one', ['first', 'second', 'third']);
  });
  after(async () => sim.stop());

  test('a log is plain text, every line as written, not the pod', async () => {
    const r = await sim.request(path('one'));
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'text/plain');
    assert.equal(r.body, 'first\nsecond\nthird\n');
  });

  test('a pod nobody wrote to has a few made-up lines, the same each time', async () => {
    const a = await sim.request(path('two', 'container=web'));
    assert.equal(a.status, 200);
    const lines = a.body.split('\n');
    assert.ok(lines.length >= 4, a.body);
    assert.equal(lines.at(-1), '', 'every line ends with a line feed');
    assert.equal((await sim.request(path('two', 'container=web'))).body, a.body);
    assert.notEqual((await sim.request(path('two', 'container=setup'))).body, '', 'init containers have logs too');
  });

  test('query options choose the lines and their form', async () => {
    const cases: { description: string; query: string; body: string | RegExp }[] = [
      { description: 'tailLines keeps the last lines', query: 'tailLines=2', body: 'second\nthird\n' },
      {
        description: 'tailLines beyond the log gives all of it',
        query: 'tailLines=10',
        body: 'first\nsecond\nthird\n',
      },
      { description: 'tailLines 0 gives nothing', query: 'tailLines=0', body: '' },
      { description: 'limitBytes cuts inside a line', query: 'limitBytes=8', body: 'first\nse' },
      {
        description: 'timestamps prefix each line with a fixed-width nanosecond time',
        query: 'timestamps=true&tailLines=1',
        body: /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z third\n$/,
      },
      { description: 'a boolean is false only as 0 or false', query: 'timestamps=FALSE&tailLines=1', body: 'third\n' },
      {
        description: 'sinceSeconds keeps the recent lines',
        query: 'sinceSeconds=3600',
        body: 'first\nsecond\nthird\n',
      },
      { description: 'the only container needs no name', query: 'container=app&tailLines=1', body: 'third\n' },
    ];
    for (const c of cases) {
      const r = await sim.request(path('one', c.query));
      assert.equal(r.status, 200, c.description);
      if (typeof c.body === 'string') assert.equal(r.body, c.body, c.description);
      else assert.match(r.body, c.body, c.description);
    }
  });

  test("refusals carry the server's status and words", async () => {
    const cases: { description: string; path: string; code: number; reason: string; message: string }[] = [
      {
        description: 'several containers and none named',
        path: path('two'),
        code: 400,
        reason: 'BadRequest',
        message:
          'a container name must be specified for pod two, choose one of: [web sidecar] or one of the init containers: [setup]',
      },
      {
        description: 'several containers, no init containers',
        path: path('pair'),
        code: 400,
        reason: 'BadRequest',
        message: 'a container name must be specified for pod pair, choose one of: [a b]',
      },
      {
        description: 'a container the pod does not have',
        path: path('one', 'container=nope'),
        code: 400,
        reason: 'BadRequest',
        message: 'container nope is not valid for pod one',
      },
      {
        description: 'a missing pod',
        path: path('ghost'),
        code: 404,
        reason: 'NotFound',
        message: 'pods "ghost" not found',
      },
      {
        description: 'previous of a container that never restarted',
        path: path('one', 'previous=true'),
        code: 400,
        reason: 'BadRequest',
        message: 'previous terminated container "app" in pod "one" not found',
      },
      {
        description: 'a pod on no node',
        path: path('unscheduled'),
        code: 400,
        reason: 'BadRequest',
        message: 'pod unscheduled does not have a host assigned',
      },
      {
        description: 'a container still being created',
        path: path('creating'),
        code: 400,
        reason: 'BadRequest',
        message: 'container "app" in pod "creating" is waiting to start: ContainerCreating',
      },
      {
        description: 'an image that cannot be pulled',
        path: path('pulling'),
        code: 400,
        reason: 'BadRequest',
        message: 'container "app" in pod "pulling" is waiting to start: trying and failing to pull image',
      },
      {
        description: 'a negative tailLines',
        path: path('one', 'tailLines=-1'),
        code: 422,
        reason: 'Invalid',
        message: 'PodLogOptions "one" is invalid: tailLines: Invalid value: -1: must be greater than or equal to 0',
      },
      {
        description: 'options are checked before the pod is looked up',
        path: path('ghost', 'limitBytes=0'),
        code: 422,
        reason: 'Invalid',
        message: 'PodLogOptions "ghost" is invalid: limitBytes: Invalid value: 0: must be greater than 0',
      },
      {
        description: 'a number that is not one',
        path: path('one', 'tailLines=ten'),
        code: 400,
        reason: 'BadRequest',
        message: 'strconv.ParseInt: parsing "ten": invalid syntax',
      },
    ];
    for (const c of cases) {
      const r = await sim.request(c.path);
      assert.equal(r.status, c.code, `${c.description}: ${r.body}`);
      const status = JSON.parse(r.body);
      assert.equal(status.kind, 'Status', c.description);
      assert.equal(status.reason, c.reason, c.description);
      assert.equal(status.message, c.message, c.description);
      assert.equal(status.code, c.code, c.description);
    }
  });

  test("a restarted container has its previous instance's log, which is never followed", async () => {
    const made = await sim.request(path('crashing', 'previous=true&follow=true'));
    assert.equal(made.status, 200);
    assert.match(made.body, /\n$/, 'the made-up log of the instance before, and the answer ended');
    await sim.control('PUT', '/clusters/sim-1/logs/previous', {
      namespace: 'logs',
      pod: 'one',
      lines: ['before the restart'],
    });
    const set = await sim.request(path('one', 'previous=true&follow=true'));
    assert.equal(set.body, 'before the restart\n');
    await sim.control('PUT', '/clusters/sim-1/logs/previous', { namespace: 'logs', pod: 'one', lines: [] });
    assert.equal((await sim.request(path('one', 'previous=true'))).body, '', 'an empty previous log is still one');
  });

  test('raw bytes are kept as they are: carriage returns, bytes that are not UTF-8, a line without its end', async () => {
    await setLog('pair', [], 'b');
    const raw = Buffer.from([0x6f, 0x6b, 0x0d, 0x0a, 0xff, 0xfe, 0x0a, 0x74, 0x61, 0x69, 0x6c]);
    await append({ pod: 'pair', container: 'b', base64: raw.toString('base64') });
    const r = await sim.request(path('pair', 'container=b'));
    assert.deepEqual(r.bytes, raw);
  });

  test('a followed log gets the lines appended later, and ends when told', async () => {
    await setLog('pair', ['old'], 'a');
    const s = sim.stream(path('pair', 'container=a&follow=true'));
    assert.equal((await s.opened).status, 200);
    await waitFor(() => s.lines.length === 1);
    const answer = await append({ pod: 'pair', container: 'a', lines: ['new 1', 'new 2'] });
    assert.equal(answer.followers, 1);
    await waitFor(() => s.lines.length === 3);
    assert.deepEqual(s.lines, ['old', 'new 1', 'new 2']);
    assert.deepEqual(await sim.control('POST', '/clusters/sim-1/logs/end', { how: 'end' }), { ended: 1 });
    assert.equal(await s.complete, true, 'the answer ended properly');
  });

  test('a cut ends a followed log without its end; limitBytes ends it by itself', async () => {
    const cut = sim.stream(path('one', 'follow=true'));
    await cut.opened;
    await waitFor(() => cut.lines.length === 3);
    assert.deepEqual(await sim.control('POST', '/clusters/sim-1/logs/end', { how: 'cut' }), { ended: 1 });
    assert.equal(await cut.complete, false);

    const limited = sim.stream(path('one', 'follow=true&tailLines=1&limitBytes=12'));
    await waitFor(() => limited.lines.length === 1);
    await append({ pod: 'one', lines: ['appended'] });
    assert.deepEqual(await limited.done, ['third', 'append']);
    assert.equal(await limited.complete, true);
  });

  test('deleting a pod ends its followed logs, and a pod being deleted is not followed', async () => {
    const finalized = pod('kept', ['app']);
    const cases = [
      {
        description: 'deleted at once',
        put: pod('at-once', ['app']),
        options: { gracePeriodSeconds: 0 },
        stays: false,
      },
      { description: 'deletion begun, with a grace period', put: pod('graceful', ['app']), options: {}, stays: true },
      {
        description: 'held by a finalizer',
        put: {
          ...finalized,
          object: { ...finalized.object, metadata: { ...finalized.object.metadata, finalizers: ['example.com/keep'] } },
        },
        options: { gracePeriodSeconds: 0 },
        stays: true,
      },
    ];
    const bystander = sim.stream(path('one', 'follow=true&tailLines=0'));
    const streams = [bystander];
    try {
      await bystander.opened;
      for (const c of cases) {
        const name = c.put.object.metadata.name;
        await put(c.put);
        await setLog(name, ['before']);
        const followed = sim.stream(path(name, 'follow=true'));
        streams.push(followed);
        await waitFor(() => followed.lines.length === 1);
        const deleted = await sim.request(
          `/api/v1/namespaces/logs/pods/${name}`,
          { 'Content-Type': 'application/json' },
          { method: 'DELETE', body: JSON.stringify(c.options) },
        );
        assert.equal(deleted.status, 200, `${c.description}: ${deleted.body}`);
        assert.equal(await within(followed.complete), true, `${c.description}: the answer ended properly`);
        assert.deepEqual(await followed.done, ['before'], c.description);
        if (c.stays) {
          const again = sim.stream(path(name, 'follow=true'));
          streams.push(again);
          assert.deepEqual(await within(again.done), ['before'], `${c.description}: the whole log, not followed`);
          assert.equal(await again.complete, true, c.description);
        }
      }
      await append({ pod: 'one', lines: ['still followed'] });
      await waitFor(() => bystander.lines.includes('still followed'));
    } finally {
      for (const s of streams) s.stop();
    }
  });

  test('a pod made again under the same name starts a new log', async () => {
    await put(pod('again', ['app']));
    await setLog('again', ['of the first pod']);
    await sim.control('DELETE', '/clusters/sim-1/objects?resource=pods&namespace=logs&name=again&gracePeriodSeconds=0');
    await put(pod('again', ['app']));
    assert.notEqual((await sim.request(path('again'))).body, 'of the first pod\n');
  });
});

describe('kubectl logs against the simulator', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', '/clusters/sim-1/objects', pod('solo', ['app']));
    await sim.control('POST', '/clusters/sim-1/objects', pod('duo', ['main', 'helper']));
    await sim.control('PUT', '/clusters/sim-1/logs', {
      namespace: 'logs',
      pod: 'solo',
      lines: ['one', 'two', 'three'],
    });
    await sim.control('PUT', '/clusters/sim-1/logs/previous', { namespace: 'logs', pod: 'solo', lines: ['earlier'] });
    await sim.control('PUT', '/clusters/sim-1/logs', {
      namespace: 'logs',
      pod: 'duo',
      container: 'helper',
      lines: ['from the helper'],
    });
    await sim.control('PUT', '/clusters/sim-1/logs', {
      namespace: 'logs',
      pod: 'duo',
      container: 'main',
      lines: ['from main'],
    });
  });
  after(async () => sim.stop());

  test('logs, --tail, --previous, -c and --timestamps', async () => {
    const cases: { description: string; args: string[]; stdout: string | RegExp }[] = [
      { description: 'the whole log', args: ['solo'], stdout: 'one\ntwo\nthree\n' },
      { description: '--tail', args: ['solo', '--tail=1'], stdout: 'three\n' },
      { description: '--previous', args: ['solo', '--previous'], stdout: 'earlier\n' },
      { description: '-c', args: ['duo', '-c', 'helper'], stdout: 'from the helper\n' },
      { description: '--timestamps', args: ['solo', '--tail=1', '--timestamps'], stdout: /^\S+Z three\n$/ },
    ];
    for (const c of cases) {
      const r = await sim.kubectl(['logs', '-n', 'logs', ...c.args]);
      assert.equal(r.code, 0, `${c.description}: ${r.stderr}`);
      if (typeof c.stdout === 'string') assert.equal(r.stdout, c.stdout, c.description);
      else assert.match(r.stdout, c.stdout, c.description);
    }
  });

  test("the server's refusals as kubectl shows them", async () => {
    const noPrevious = await sim.kubectl(['logs', '-n', 'logs', 'duo', '-c', 'main', '--previous']);
    assert.notEqual(noPrevious.code, 0);
    assert.match(
      noPrevious.stderr,
      /Error from server \(BadRequest\): previous terminated container "main" in pod "duo" not found/,
    );
    // kubectl checks the container name and picks a default container itself, from the pod the server gave it;
    // the server's own answers show through raw requests.
    const unknown = await sim.kubectl(['get', '--raw', '/api/v1/namespaces/logs/pods/solo/log?container=nope']);
    assert.match(unknown.stderr, /Error from server \(BadRequest\): container nope is not valid for pod solo/);
    const raw = await sim.kubectl(['get', '--raw', '/api/v1/namespaces/logs/pods/duo/log']);
    assert.notEqual(raw.code, 0);
    assert.match(
      raw.stderr,
      /Error from server \(BadRequest\): a container name must be specified for pod duo, choose one of: \[main helper\]/,
    );
    const defaulted = await sim.kubectl(['logs', '-n', 'logs', 'duo']);
    assert.equal(defaulted.stdout, 'from main\n', defaulted.stderr);
  });

  test('logs -f prints a line appended while it follows, and ends with the log', async () => {
    const child = spawn(kubectlPath(), ['logs', '-f', '-n', 'logs', 'solo', '--tail=1'], {
      env: { ...process.env, KUBECONFIG: sim.info.kubeconfig },
    });
    const lines: string[] = [];
    createInterface({ input: child.stdout }).on('line', (l) => lines.push(l));
    const exited = new Promise<number | null>((r) => child.once('exit', (code) => r(code)));
    await waitFor(() => lines.length === 1);
    await sim.control('POST', '/clusters/sim-1/logs', {
      namespace: 'logs',
      pod: 'solo',
      lines: ['appended while following'],
    });
    await waitFor(() => lines.length === 2);
    assert.deepEqual(lines, ['three', 'appended while following']);
    await sim.control('POST', '/clusters/sim-1/logs/end', { how: 'end' });
    assert.equal(await exited, 0);
  });
});

/** The promise's value, or a failure when it takes longer than `ms`. */
function within<T>(promise: Promise<T>, ms = 10_000): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>(
    (_, reject) => (timer = setTimeout(() => reject(new Error(`nothing within ${ms} ms`)), ms)),
  );
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function waitFor(ok: () => boolean, ms = 10_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > deadline) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, 10));
  }
}
