// Compressed answers: large answers go out gzip-compressed to a client that asks, as a real server sends them.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createGunzip, gunzipSync } from 'node:zlib';
import { request as httpsRequest } from 'node:https';
import { readFileSync } from 'node:fs';
import { Sim } from './harness.js';

const TABLE = 'application/json;as=Table;v=v1;g=meta.k8s.io, application/json';
const GZIP = { 'Accept-Encoding': 'gzip' };

describe('compression', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
    await sim.control('POST', '/clusters/sim-1/seed', { resource: 'pods', count: 400, seed: 7 });
  });
  after(async () => sim.stop());

  test('an answer over 128 KiB is gzip-compressed for a client that asks, and inflates to the plain answer', async () => {
    for (const [path, accept] of [
      ['/api/v1/pods', 'application/json'],
      ['/api/v1/pods?limit=500&includeObject=Metadata', TABLE],
    ]) {
      const plain = await sim.request(path, { Accept: accept });
      assert.equal(plain.status, 200);
      assert.ok(
        plain.bytes.length > 128 * 1024,
        `${path}: the fixture's answer is large (${plain.bytes.length} bytes)`,
      );
      assert.equal(plain.headers['content-encoding'], undefined, `${path}: nothing is compressed unasked`);
      const packed = await sim.request(path, { Accept: accept, ...GZIP });
      assert.equal(packed.headers['content-encoding'], 'gzip', path);
      assert.equal(packed.headers.vary, 'Accept-Encoding', path);
      assert.ok(
        packed.bytes.length * 5 < plain.bytes.length,
        `${path}: ${packed.bytes.length} compressed of ${plain.bytes.length}`,
      );
      if (accept === TABLE) {
        // Tables carry ages: compare the rows' objects, which do not change between the two reads.
        const rows = (body: string) => JSON.parse(body).rows.map((r: { object: unknown }) => r.object);
        assert.deepEqual(rows(gunzipSync(packed.bytes).toString('utf8')), rows(plain.body), path);
      } else {
        assert.equal(gunzipSync(packed.bytes).toString('utf8'), plain.body, path);
      }
    }
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const encodings = log.entries
      .filter((e: { path: string }) => e.path === '/api/v1/pods')
      .map((e: { encoding?: string }) => e.encoding ?? 'none');
    assert.deepEqual(encodings.slice(-4), ['none', 'gzip', 'none', 'gzip'], 'the log tells compressed answers');
  });

  test('Accept-Encoding is read as the real server reads it; small answers and a switched-off server send plain', async () => {
    const cases: [string, Record<string, string>, boolean][] = [
      ['/api/v1/pods', { 'Accept-Encoding': 'deflate, gzip' }, true],
      ['/api/v1/pods', { 'Accept-Encoding': ' gzip ,br' }, true],
      ['/api/v1/pods', { 'Accept-Encoding': 'gzip;q=1.0' }, false], // the server matches the bare token only
      ['/api/v1/pods', { 'Accept-Encoding': 'br, deflate' }, false],
      ['/api/v1/pods', { 'Accept-Encoding': 'GZIP' }, false],
      ['/api/v1/pods?limit=5', GZIP, false], // well under 128 KiB
      ['/api/v1/namespaces/no-such/pods/none', GZIP, false], // an error Status
    ];
    for (const [path, headers, compressed] of cases) {
      const res = await sim.request(path, headers);
      assert.equal(
        res.headers['content-encoding'],
        compressed ? 'gzip' : undefined,
        `${path} ${JSON.stringify(headers)}`,
      );
      const body = compressed ? gunzipSync(res.bytes).toString('utf8') : res.body;
      assert.equal(typeof JSON.parse(body).kind, 'string', `${path}: a JSON answer`);
    }
    await sim.control('PATCH', '/clusters/sim-1/switches', { compression: false });
    try {
      const res = await sim.request('/api/v1/pods', GZIP);
      assert.equal(res.headers['content-encoding'], undefined);
      assert.equal(JSON.parse(res.body).items.length, 400);
    } finally {
      await sim.control('PATCH', '/clusters/sim-1/switches', { compression: true });
    }
  });

  test('a cut acts on the compressed bytes, bytes that are not UTF-8 on the answer itself', async () => {
    await sim.control('POST', '/clusters/sim-1/faults', { path: '/api/v1/pods', verb: 'list', endEarly: true });
    const cut = await sim.request('/api/v1/pods', GZIP);
    assert.equal(cut.status, 200);
    assert.equal(cut.headers['content-encoding'], 'gzip');
    assert.throws(() => gunzipSync(cut.bytes), /unexpected end of file/);

    await sim.control('POST', '/clusters/sim-1/faults', { path: '/api/v1/pods', verb: 'list', invalidUtf8: true });
    const garbled = await sim.request('/api/v1/pods', GZIP);
    assert.equal(garbled.headers['content-encoding'], 'gzip');
    const inflated = gunzipSync(garbled.bytes);
    assert.ok(inflated.includes(Buffer.from([0xff, 0xfe, 0xc3])), 'the bad bytes are in the inflated answer');
  });

  test('watches are compressed only where the switch says so, and then each event arrives at once', async () => {
    const c = sim.cluster;
    const token = sim.token('sim-1-token');
    const list = JSON.parse((await sim.request('/api/v1/namespaces/default/pods?limit=1')).body);
    const path = `/api/v1/pods?watch=true&resourceVersion=${list.metadata.resourceVersion}`;

    const plain = sim.stream(path, GZIP);
    assert.equal(
      (await plain.opened).headers['content-encoding'],
      undefined,
      'a real server sends watches as they are',
    );
    plain.stop();

    await sim.control('PATCH', '/clusters/sim-1/switches', { compressWatches: true });
    try {
      const lines: string[] = [];
      let encoding: string | undefined;
      const firstEvent = new Promise<void>((resolve, reject) => {
        const req = httpsRequest(
          {
            host: '127.0.0.1',
            port: c.port,
            path,
            headers: { Authorization: `Bearer ${token}`, ...GZIP },
            ca: readFileSync(c.ca),
          },
          (res) => {
            encoding = res.headers['content-encoding'] as string | undefined;
            let partial = '';
            res.pipe(createGunzip()).on('data', (d: Buffer) => {
              partial += d.toString('utf8');
              let nl: number;
              while ((nl = partial.indexOf('\n')) >= 0) {
                lines.push(partial.slice(0, nl));
                partial = partial.slice(nl + 1);
              }
              if (lines.length > 0) {
                req.destroy();
                resolve();
              }
            });
          },
        );
        req.on('error', (e) => (req.destroyed ? undefined : reject(e)));
        req.end();
      });
      await new Promise((r) => setTimeout(r, 100));
      await sim.control('POST', '/clusters/sim-1/objects', {
        resource: 'pods',
        object: { metadata: { name: 'late', namespace: 'default' }, spec: { containers: [{ name: 'c', image: 'i' }] } },
      });
      await firstEvent; // the watch stays open: the event came through the compressor's flush
      assert.equal(encoding, 'gzip');
      const event = JSON.parse(lines[0]);
      assert.equal(event.type, 'ADDED');
      assert.equal(event.object.metadata.name, 'late');
    } finally {
      await sim.control('PATCH', '/clusters/sim-1/switches', { compressWatches: false });
    }
  });

  test('kubectl reads compressed lists', async () => {
    await sim.control('DELETE', '/clusters/sim-1/log');
    const r = await sim.kubectl(['get', 'pods', '-A', '-o', 'wide', '--chunk-size', '0']);
    assert.equal(r.code, 0, r.stderr);
    const pods = JSON.parse((await sim.request('/api/v1/pods')).body).items.length;
    assert.equal(r.stdout.trim().split('\n').length, pods + 1);
    const log = await sim.control('GET', '/clusters/sim-1/log');
    const list = log.entries.find(
      (e: { path: string; verb: string }) => e.path === '/api/v1/pods' && e.verb === 'list',
    );
    assert.equal(list.headers['accept-encoding'], 'gzip', 'kubectl asks for gzip');
    assert.equal(list.encoding, 'gzip');
  });
});
