// Port forwarding over websocket, checked with a client written from the channel protocol itself: the ports
// query and its refusals, the port-number preambles, the echo service of declared ports, the error text of a port
// nothing listens on, and the control API that watches and steers open connections.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocket } from 'ws';
import { Cluster } from '../src/cluster.js';
import { Control } from '../src/control.js';

interface Message {
  channel: number;
  payload: Buffer;
}

/** One websocket from the client's side: every message decoded to channel and payload, the close code kept. */
class Client {
  readonly messages: Message[] = [];
  closeCode?: number;
  private waiters: (() => void)[] = [];

  constructor(readonly ws: WebSocket) {
    ws.on('message', (data: Buffer, isBinary: boolean) => {
      if (ws.protocol.includes('base64')) {
        assert.equal(isBinary, false, 'the base64 protocol sends text frames');
        const text = data.toString('latin1');
        this.messages.push({ channel: text.charCodeAt(0) - 48, payload: Buffer.from(text.slice(1), 'base64') });
      } else {
        assert.equal(isBinary, true, 'the binary protocol sends binary frames');
        this.messages.push({ channel: data[0], payload: data.subarray(1) });
      }
      this.wake();
    });
    ws.on('close', (code: number) => {
      this.closeCode = code;
      this.wake();
    });
  }

  send(channel: number, payload: string): void {
    if (this.ws.protocol.includes('base64'))
      this.ws.send(String.fromCharCode(48 + channel) + Buffer.from(payload).toString('base64'));
    else this.ws.send(Buffer.concat([Buffer.from([channel]), Buffer.from(payload)]));
  }

  /** The payloads of one channel, joined, once `predicate` holds for the client (bounded wait). */
  async until(predicate: (c: Client) => boolean): Promise<void> {
    const deadline = Date.now() + 5000;
    while (!predicate(this)) {
      if (Date.now() > deadline)
        throw new Error(
          `timed out; messages: ${JSON.stringify(this.messages.map((m) => [m.channel, m.payload.toString('utf8')]))}`,
        );
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 100);
      });
    }
  }

  on(channel: number): Message[] {
    return this.messages.filter((m) => m.channel === channel);
  }

  text(channel: number, from = 0): string {
    return Buffer.concat(
      this.on(channel)
        .slice(from)
        .map((m) => m.payload),
    ).toString('utf8');
  }

  private wake(): void {
    for (const w of this.waiters.splice(0)) w();
  }
}

function le(port: number): string {
  const b = Buffer.alloc(2);
  b.writeUInt16LE(port);
  return b.toString('hex');
}

describe('port forwarding over websocket', () => {
  let dir: string;
  let cluster: Cluster;
  let control: Control;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qm-sim-portforward-'));
    cluster = await Cluster.start({ name: 'pf', dir });
    control = new Control([cluster]);
    await control.start();
    const pods = cluster.kind('', 'v1', 'pods')!;
    cluster.store.create(pods, {
      apiVersion: 'v1',
      kind: 'Pod',
      metadata: { name: 'web', namespace: 'demo', uid: 'b9c2a4d0-0000-4000-8000-000000000001' },
      spec: {
        containers: [
          { name: 'app', ports: [{ name: 'http', containerPort: 8080, protocol: 'TCP' }] },
          { name: 'side', ports: [{ containerPort: 9090 }] },
        ],
      },
    });
  });
  after(async () => {
    await control.close();
    await cluster.close();
    rmSync(dir, { recursive: true, force: true });
  });

  function url(query: string, pod = 'web'): string {
    return `wss://127.0.0.1:${cluster.port}/api/v1/namespaces/demo/pods/${pod}/portforward${query}`;
  }

  function connect(query: string, protocols = ['v5.channel.k8s.io', 'v4.channel.k8s.io']): Promise<Client> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url(query), protocols, {
        ca: cluster.ca.cert,
        headers: { Authorization: `Bearer ${cluster.creds.adminToken}` },
      });
      const client = new Client(ws);
      ws.once('open', () => resolve(client));
      ws.once('unexpected-response', (_req, res) => reject(new Error(`status ${res.statusCode}`)));
      ws.once('error', reject);
    });
  }

  function refusal(
    query: string,
    protocols = ['v4.channel.k8s.io'],
  ): Promise<{ status: number; type: string; body: string }> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url(query), protocols, {
        ca: cluster.ca.cert,
        headers: { Authorization: `Bearer ${cluster.creds.adminToken}` },
      });
      ws.once('open', () => reject(new Error('upgraded')));
      ws.once('unexpected-response', (_req, res) => {
        let body = '';
        res.on('data', (chunk: Buffer) => (body += chunk.toString('utf8')));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, type: String(res.headers['content-type']), body }));
      });
      ws.once('error', reject);
    });
  }

  async function controlCall(method: string, path: string, body?: unknown): Promise<{ status: number; json: any }> {
    const res = await fetch(`http://127.0.0.1:${control.port}/clusters/pf${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, json: await res.json() };
  }

  async function openCount(): Promise<number> {
    return (await controlCall('GET', '/portforwards?namespace=demo&pod=web')).json.open;
  }

  const refusals: {
    description: string;
    query: string;
    protocols?: string[];
    status: number;
    plain?: string;
    message?: string;
  }[] = [
    {
      description: 'no ports query: the kubelet requires one',
      query: '',
      status: 400,
      plain: 'query parameter "port" is required',
    },
    {
      description: 'a port that is no number',
      query: '?ports=http',
      status: 400,
      message: 'cannot convert to []int32: strconv.ParseUint: parsing "http": invalid syntax',
    },
    {
      description: 'an empty entry of the list',
      query: '?ports=8080,',
      status: 400,
      message: 'cannot convert to []int32: strconv.ParseUint: parsing "": invalid syntax',
    },
    {
      description: 'a port above 65535',
      query: '?ports=70000',
      status: 400,
      message: 'cannot convert to []int32: strconv.ParseUint: parsing "70000": value out of range',
    },
    { description: 'port 0', query: '?ports=8080&ports=0', status: 400, plain: 'port "8080,0" must be > 0' },
    {
      description: 'v5 alone: port forwarding speaks only v4',
      query: '?ports=8080',
      protocols: ['v5.channel.k8s.io'],
      status: 400,
      plain: 'unable to upgrade: unable to negotiate protocol',
    },
  ];
  for (const c of refusals) {
    test(`refused: ${c.description}`, async () => {
      const answer = await refusal(c.query, c.protocols);
      assert.equal(answer.status, c.status, answer.body);
      if (c.plain !== undefined) {
        assert.ok(answer.type.startsWith('text/plain'), answer.type);
        assert.ok(answer.body.startsWith(c.plain), answer.body);
      }
      if (c.message !== undefined) {
        const status = JSON.parse(answer.body) as { kind: string; reason: string; message: string };
        assert.deepEqual([status.kind, status.reason, status.message], ['Status', 'BadRequest', c.message]);
      }
    });
  }

  test('a declared port: preambles on both channels, then an echo; v4 is chosen over v5', async () => {
    const client = await connect('?ports=8080');
    assert.equal(client.ws.protocol, 'v4.channel.k8s.io');
    await client.until((c) => c.on(0).length >= 1 && c.on(1).length >= 1);
    assert.equal(client.on(0)[0].payload.toString('hex'), le(8080));
    assert.equal(client.on(1)[0].payload.toString('hex'), le(8080));
    client.send(0, 'hello ');
    client.send(0, 'pod');
    await client.until((c) => c.text(0, 1) === 'hello pod');
    const listed = (await controlCall('GET', '/portforwards?pod=web')).json;
    assert.equal(listed.open, 1);
    assert.deepEqual(listed.connections[0].ports, [{ port: 8080, listening: true, open: true, received: 9 }]);
    client.ws.close();
    await client.until((c) => c.closeCode !== undefined);
    await waitFor(async () => (await openCount()) === 0);
  });

  test('the control API makes the pod side send, report an error, and close', async () => {
    const client = await connect('?ports=9090');
    await client.until((c) => c.on(0).length >= 1);
    const id = (await controlCall('GET', '/portforwards?namespace=demo&pod=web')).json.connections[0].id as number;
    assert.equal((await controlCall('POST', `/portforwards/${id}/send`, { data: 'from the pod' })).status, 200);
    await client.until((c) => c.text(0, 1) === 'from the pod');
    await controlCall('POST', `/portforwards/${id}/error`, { message: 'something broke' });
    await client.until((c) => c.text(1, 1) === 'something broke');
    client.send(0, '+');
    await client.until((c) => c.text(0, 1) === 'from the pod+');
    await controlCall('POST', `/portforwards/${id}/close`, {});
    await client.until((c) => c.closeCode !== undefined);
    assert.equal(client.closeCode, 1000);
    assert.equal((await controlCall('POST', `/portforwards/${id}/send`, { data: 'late' })).status, 404);
  });

  test('a cut ends the websocket without a close frame', async () => {
    const client = await connect('?ports=8080');
    await client.until((c) => c.on(0).length >= 1);
    const id = (await controlCall('GET', '/portforwards?pod=web')).json.connections[0].id as number;
    await controlCall('POST', `/portforwards/${id}/cut`, {});
    await client.until((c) => c.closeCode !== undefined);
    assert.equal(client.closeCode, 1006);
  });

  test('a port nothing listens on: the runtime error on its error channel, then the close', async () => {
    const client = await connect('?ports=7000');
    await client.until((c) => c.closeCode !== undefined);
    assert.equal(client.closeCode, 1000);
    assert.equal(client.on(0)[0].payload.toString('hex'), le(7000));
    assert.equal(client.on(1)[0].payload.toString('hex'), le(7000));
    const error = client.text(1, 1);
    assert.match(error, /^error forwarding port 7000 to pod [0-9a-f]{64}, uid : failed to execute portforward/);
    assert.ok(error.includes('dial tcp4 127.0.0.1:7000: connect: connection refused'), error);
    assert.equal(client.text(0, 1), '', 'no data');
  });

  test('two ports on one websocket: channels 0-3; a closed port leaves the other forwarding', async () => {
    const client = await connect('?ports=7000,8080');
    await client.until((c) => c.text(1, 1).includes('connection refused') && c.on(3).length >= 1);
    assert.deepEqual(
      [0, 1, 2, 3].map((ch) => client.on(ch)[0].payload.toString('hex')),
      [le(7000), le(7000), le(8080), le(8080)],
    );
    assert.ok(client.text(1, 1).includes('localhost:7000'));
    client.send(2, 'second');
    client.send(0, 'dropped: port closed');
    await client.until((c) => c.text(2, 1) === 'second');
    assert.equal(client.text(0, 1), '');
    assert.equal(client.closeCode, undefined, 'one port is still open');
    client.ws.close();
    await client.until((c) => c.closeCode !== undefined);
  });

  test('the base64 protocol carries the same channels as text', async () => {
    const client = await connect('?ports=8080', ['v4.base64.channel.k8s.io']);
    assert.equal(client.ws.protocol, 'v4.base64.channel.k8s.io');
    await client.until((c) => c.on(1).length >= 1);
    client.send(0, 'b\u00e9');
    await client.until((c) => c.text(0, 1) === 'b\u00e9');
    assert.equal(client.on(0)[0].payload.toString('hex'), le(8080));
    client.ws.close();
    await client.until((c) => c.closeCode !== undefined);
  });

  test('a missing pod is the API 404', async () => {
    const answer = await new Promise<number>((resolve, reject) => {
      const ws = new WebSocket(url('?ports=8080', 'gone'), ['v4.channel.k8s.io'], {
        ca: cluster.ca.cert,
        headers: { Authorization: `Bearer ${cluster.creds.adminToken}` },
      });
      ws.once('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
      ws.once('open', () => reject(new Error('upgraded')));
    });
    assert.equal(answer, 404);
  });
});

async function waitFor(check: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 5000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 20));
  }
}
