// The exec subresource over a websocket: the handshake's checks, the channel framing, the pretend shell and the
// Status that ends a command.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocket } from 'ws';
import { Cluster } from '../src/cluster.js';
import { Sim } from './harness.js';
import {
  bulkBytes,
  cutExecSessions,
  EXEC_PROTOCOLS,
  execRecords,
  setExecProtocols,
  type ExecRecord,
} from '../src/exec.js';

interface Exchange {
  ws: WebSocket;
  protocol: string;
  /** Channel 1 and 2 bytes so far, as text. */
  output(): string;
  outputBytes(): Buffer;
  /** Resolves once the text has appeared on the output. */
  waitFor(text: string): Promise<void>;
  /** The Status of channel 3 (null when none came) once the connection has closed. */
  ended: Promise<Record<string, any> | null>;
  send(channel: number, payload: string | Buffer): void;
  record(): ExecRecord;
}

const DEFAULT_SCRIPT =
  'export TERM=xterm-256color; if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi';

function query(command: string[], extra: Record<string, string> = {}): string {
  const q = new URLSearchParams({ stdin: 'true', stdout: 'true', tty: 'true', ...extra });
  for (const c of command) q.append('command', c);
  return q.toString();
}

describe('the exec subresource', () => {
  let dir: string;
  let cluster: Cluster;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qm-sim-exec-'));
    cluster = await Cluster.start({ name: 'ex', dir });
    const pods = cluster.kind('', 'v1', 'pods')!;
    const pod = (name: string, containers: string[], init: string[] = []) =>
      cluster.store.create(pods, {
        apiVersion: 'v1',
        kind: 'Pod',
        metadata: { name, namespace: 'demo' },
        spec: { containers: containers.map((c) => ({ name: c })), initContainers: init.map((c) => ({ name: c })) },
      });
    pod('web', ['app']);
    pod('duo', ['app', 'sidecar'], ['setup']);
  });
  after(async () => {
    await cluster.close();
    rmSync(dir, { recursive: true, force: true });
  });

  function open(pod: string, q: string, protocols = ['v5.channel.k8s.io', 'v4.channel.k8s.io']): Promise<Exchange> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(
        `wss://127.0.0.1:${cluster.port}/api/v1/namespaces/demo/pods/${pod}/exec?${q}`,
        protocols,
        {
          ca: cluster.ca.cert,
          headers: { Authorization: `Bearer ${cluster.creds.adminToken}` },
        },
      );
      const chunks: Buffer[] = [];
      let status: Record<string, unknown> | null = null;
      const watchers: (() => void)[] = [];
      const text = () => Buffer.concat(chunks).toString('utf8');
      ws.on('message', (data: Buffer) => {
        if (data[0] === 1 || data[0] === 2) chunks.push(data.subarray(1));
        if (data[0] === 3) status = JSON.parse(data.subarray(1).toString('utf8'));
        for (const w of [...watchers]) w();
      });
      const ended = new Promise<Record<string, unknown> | null>((r) => ws.on('close', () => r(status)));
      ws.once('unexpected-response', (_req, res) => {
        let body = '';
        res.on('data', (c: Buffer) => (body += c.toString('utf8')));
        res.on('end', () => reject(new Error(`${res.statusCode} ${body}`)));
      });
      ws.once('error', reject);
      ws.once('open', () => {
        const id = Math.max(...execRecords(cluster.name).map((r) => r.id));
        resolve({
          ws,
          protocol: ws.protocol,
          output: text,
          outputBytes: () => Buffer.concat(chunks),
          waitFor: (t) =>
            new Promise((done) => {
              const check = () => {
                if (!text().includes(t)) return;
                watchers.splice(watchers.indexOf(check), 1);
                done();
              };
              watchers.push(check);
              check();
            }),
          ended,
          send: (channel, payload) => ws.send(Buffer.concat([Buffer.from([channel]), Buffer.from(payload)])),
          record: () => execRecords(cluster.name).find((r) => r.id === id)!,
        });
      });
    });
  }

  test('a given command runs once and ends with the Status a real server sends', async () => {
    const cases = [
      {
        description: 'echo succeeds',
        command: ['echo', 'hi'],
        output: 'hi\r\n',
        status: { metadata: {}, status: 'Success' },
      },
      {
        description: 'a shell script with a non-zero exit',
        command: ['sh', '-c', 'exit 3'],
        output: '',
        status: {
          metadata: {},
          status: 'Failure',
          message: 'command terminated with non-zero exit code: error executing command [sh -c exit 3], exit code 3',
          reason: 'NonZeroExitCode',
          details: { causes: [{ reason: 'ExitCode', message: '3' }] },
        },
      },
      {
        description: 'an unknown command inside a script is 127',
        command: ['sh', '-c', 'nosuch'],
        output: 'bash: nosuch: command not found\r\n',
        status: { reason: 'NonZeroExitCode', details: { causes: [{ reason: 'ExitCode', message: '127' }] } },
      },
      {
        description: 'a missing program fails to start',
        command: ['nosuch', '-x'],
        output: '',
        status: {
          status: 'Failure',
          reason: 'InternalError',
          code: 500,
          message:
            'Internal error occurred: error executing command in container: failed to exec in container: failed to start exec: ' +
            'OCI runtime exec failed: exec failed: unable to start container process: exec: "nosuch": executable file not found in $PATH: unknown',
        },
      },
    ];
    for (const c of cases) {
      const ex = await open('web', query(c.command));
      const status = await ex.ended;
      assert.equal(ex.output(), c.output, c.description);
      assert.ok(status, `${c.description}: a Status came`);
      for (const [key, value] of Object.entries(c.status))
        assert.deepEqual(status[key], value, `${c.description}: ${key}`);
      assert.equal(ex.record().open, false, c.description);
    }
  });

  test('the default command is an interactive shell on a terminal', async () => {
    const ex = await open('web', query(['/bin/sh', '-c', DEFAULT_SCRIPT]));
    assert.equal(ex.protocol, 'v5.channel.k8s.io');
    await ex.waitFor('root@web:/# ');
    ex.send(4, JSON.stringify({ Width: 80, Height: 24 }));
    ex.send(4, JSON.stringify({ Width: 132, Height: 43 }));
    ex.send(0, 'echo  hello   there\r');
    await ex.waitFor('hello there\r\n');
    ex.send(0, 'stty sizx\x7fe\r');
    await ex.waitFor('43 132\r\n');
    ex.send(0, 'frob\r');
    await ex.waitFor('bash: frob: command not found\r\n');
    ex.send(0, 'echo $?\r');
    await ex.waitFor('127\r\n');
    ex.send(0, 'cat\r');
    ex.send(0, 'line one\r');
    await ex.waitFor('line one\r\nline one\r\n');
    ex.send(0, '\x04');
    ex.send(0, 'exit 5\r');
    const status = await ex.ended;
    assert.deepEqual(status?.details, { causes: [{ reason: 'ExitCode', message: '5' }] });
    const out = ex.output();
    assert.ok(out.startsWith('root@web:/# echo  hello   there\r\nhello there\r\nroot@web:/# '), out);
    assert.ok(out.includes('stty sizx\b \be\r\n43 132\r\n'), 'typed bytes are echoed, backspace erases');
    const record = ex.record();
    assert.deepEqual(record.sizes, [
      { Width: 80, Height: 24 },
      { Width: 132, Height: 43 },
    ]);
    assert.equal(
      Buffer.from(record.input).toString('latin1'),
      'echo  hello   there\rstty sizx\x7fe\rfrob\recho $?\rcat\rline one\r\x04exit 5\r',
    );
    assert.equal(record.ending, 5);
  });

  test('Ctrl-D on an empty line ends the shell with Success; Ctrl-C drops the line', async () => {
    const ex = await open('web', query(['bash']));
    await ex.waitFor('# ');
    ex.send(0, 'echo never\x03');
    await ex.waitFor('^C\r\n');
    ex.send(0, '\x04');
    const status = await ex.ended;
    assert.equal(status?.status, 'Success');
    assert.ok(!ex.output().includes('never\r\n'), ex.output());
  });

  test('without a terminal, cat copies the input until the v5 input end', async () => {
    const ex = await open('web', query(['cat'], { tty: 'false' }));
    ex.send(0, 'abc\n');
    ex.send(0, Buffer.from([0, 255, 10]));
    await ex.waitFor('abc\n');
    ex.ws.send(Buffer.from([255, 0]));
    const status = await ex.ended;
    assert.equal(status?.status, 'Success');
    assert.deepEqual([...ex.outputBytes()], [...Buffer.from('abc\n'), 0, 255, 10]);
    assert.equal(ex.record().inputEnded, true);
  });

  test('v4 has no input end: the message 255,0 is ignored', async () => {
    const ex = await open('web', query(['cat'], { tty: 'false' }), ['v4.channel.k8s.io']);
    assert.equal(ex.protocol, 'v4.channel.k8s.io');
    ex.ws.send(Buffer.from([255, 0]));
    ex.send(0, 'still\n');
    await ex.waitFor('still\n');
    assert.equal(ex.record().inputEnded, false);
    ex.ws.close();
    assert.equal(await ex.ended, null);
  });

  test('acting as a server without v5, v4 is chosen and 255 messages are only recorded', async () => {
    setExecProtocols(cluster.name, ['v4.channel.k8s.io']);
    try {
      const ex = await open('web', query(['cat'], { tty: 'false' }));
      assert.equal(ex.protocol, 'v4.channel.k8s.io');
      ex.ws.send(Buffer.from([255, 0]));
      ex.send(0, 'x\n');
      await ex.waitFor('x\n');
      assert.deepEqual(ex.record().closeMessages, [0]);
      assert.equal(ex.record().inputEnded, false);
      ex.ws.close();
      await ex.ended;
      assert.throws(() => setExecProtocols(cluster.name, ['channel.k8s.io']), /non-empty list/);
    } finally {
      setExecProtocols(cluster.name, EXEC_PROTOCOLS);
    }
  });

  test('bulk writes its pattern in one message, bytes untouched by the terminal', async () => {
    const ex = await open('web', query(['sh', '-c', 'bulk 40000']));
    const chunks: number[] = [];
    ex.ws.on('message', (d: Buffer) => d[0] === 1 && chunks.push(d.length - 1));
    const status = await ex.ended;
    assert.equal(status?.status, 'Success');
    assert.deepEqual(chunks, [40000]);
    assert.ok(ex.outputBytes().equals(bulkBytes(40000)));
  });

  test('the container is checked as the server checks it', async () => {
    const cases = [
      { description: 'a pod with one container needs no name', pod: 'web', container: undefined, refusal: undefined },
      { description: 'a named container', pod: 'duo', container: 'sidecar', refusal: undefined },
      { description: 'an init container may be named', pod: 'duo', container: 'setup', refusal: undefined },
      {
        description: 'an unknown container',
        pod: 'web',
        container: 'nope',
        refusal:
          '400 {"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"container nope is not valid for pod web","reason":"BadRequest","code":400}',
      },
      {
        description: 'several containers and no name',
        pod: 'duo',
        container: undefined,
        refusal:
          'a container name must be specified for pod duo, choose one of: [app sidecar] or one of the init containers: [setup]',
      },
    ];
    for (const c of cases) {
      const q = query(['echo', 'x'], c.container ? { container: c.container } : {});
      const outcome = await open(c.pod, q).then(
        async (ex) => {
          await ex.ended;
          return { container: ex.record().container };
        },
        (e: Error) => ({ refusal: e.message }),
      );
      if (c.refusal === undefined) {
        assert.deepEqual(outcome, { container: c.container ?? 'app' }, c.description);
      } else {
        assert.ok(
          'refusal' in outcome && outcome.refusal.includes(c.refusal),
          `${c.description}: ${JSON.stringify(outcome)}`,
        );
      }
    }
  });

  test('requests without streams or without a command are refused', async () => {
    const cases = [
      { description: 'no streams', q: 'command=echo', message: 'you must specify at least 1 of stdin, stdout, stderr' },
      {
        description: 'no command',
        q: 'stdin=true&stdout=true',
        message: 'you must specify at least one command for the container',
      },
    ];
    for (const c of cases) {
      await assert.rejects(
        open('web', c.q),
        (e: Error) => e.message.startsWith('400 ') && e.message.includes(c.message),
        c.description,
      );
    }
  });

  test('cutting drops open sessions without a Status', async () => {
    const ex = await open('web', query(['sh']));
    await ex.waitFor('# ');
    assert.equal(cutExecSessions(cluster.name), 1);
    assert.equal(await ex.ended, null);
    assert.equal(ex.record().ending, 'cut');
    assert.equal(cutExecSessions(cluster.name), 0);
  });
});

describe('exec sessions of a simulator with two clusters', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty', '--clusters', '2']);
    for (const c of sim.info.clusters) {
      await sim.control('POST', `/clusters/${c.name}/objects`, {
        resource: 'pods',
        object: { metadata: { name: 'web', namespace: 'demo' }, spec: { containers: [{ name: 'app' }] } },
      });
    }
  });
  after(async () => sim.stop());

  /** An interactive shell in the pod of cluster `i`, once it prompts. */
  function shell(i: number): Promise<WebSocket> {
    const c = sim.info.clusters[i];
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(
        `wss://127.0.0.1:${c.port}/api/v1/namespaces/demo/pods/web/exec?${query(['sh'])}`,
        EXEC_PROTOCOLS,
        {
          ca: readFileSync(c.ca),
          headers: { Authorization: `Bearer ${sim.token(`${c.name}-token`)}` },
        },
      );
      ws.once('error', reject);
      ws.on('message', (d: Buffer) => d[0] === 1 && d.toString('utf8').includes('# ') && resolve(ws));
    });
  }
  const sessions = async (cluster: string): Promise<ExecRecord[]> =>
    (await sim.control('GET', `/clusters/${cluster}/exec`)).sessions;

  test('each cluster keeps its own sessions, cuts only its own and speaks its own subprotocols', async () => {
    const [one, two] = sim.info.clusters.map((c) => c.name);
    await sim.control('PUT', `/clusters/${two}/exec/protocols`, { protocols: ['v4.channel.k8s.io'] });
    const first = await shell(0);
    const closed = new Promise((r) => first.once('close', r));
    await shell(1);
    await shell(1);
    assert.deepEqual(
      (await sessions(one)).map((s) => s.protocol),
      ['v5.channel.k8s.io'],
    );
    assert.deepEqual(
      (await sessions(two)).map((s) => s.protocol),
      ['v4.channel.k8s.io', 'v4.channel.k8s.io'],
    );

    assert.deepEqual(await sim.control('POST', `/clusters/${one}/exec/cut`), { cut: 1 });
    await closed;
    assert.deepEqual(
      (await sessions(two)).map((s) => s.open),
      [true, true],
      "the other cluster's sessions stay open",
    );
    await sim.control('DELETE', `/clusters/${one}/exec`);
    await sim.control('DELETE', `/clusters/${two}/exec`);
    assert.deepEqual(await sessions(one), [], 'the ended session is forgotten');
    assert.equal((await sessions(two)).length, 2, 'open sessions are kept');
    assert.deepEqual(await sim.control('POST', `/clusters/${two}/exec/cut`), { cut: 2 });
  });
});
