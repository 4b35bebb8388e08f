// The benchmarks' throttling proxy: bytes pass unchanged both ways and are counted; nothing arrives sooner than the
// link allows (lower bounds only: a busy machine may always be slower).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { connect, createServer, type AddressInfo, type Server } from 'node:net';
import { ThrottleProxy } from '../bench/throttle-proxy.js';

describe('throttling proxy', () => {
  let echo: Server;
  let proxy: ThrottleProxy;
  const mbit = 8;
  const rttMs = 100;
  before(async () => {
    echo = createServer((s) => s.pipe(s));
    await new Promise<void>((r) => echo.listen(0, '127.0.0.1', () => r()));
    proxy = new ThrottleProxy({
      targetHost: '127.0.0.1',
      targetPort: (echo.address() as AddressInfo).port,
      bitsPerSecond: mbit * 1e6,
      rttMs,
    });
    await proxy.start();
  });
  after(async () => {
    await proxy.close();
    echo.close();
  });

  test('bytes come back unchanged, counted, and no sooner than the link allows', async () => {
    const sent = randomBytes(100_000);
    const started = performance.now();
    const received = await new Promise<Buffer>((resolve, reject) => {
      const chunks: Buffer[] = [];
      let got = 0;
      const s = connect(proxy.port, '127.0.0.1', () => s.write(sent));
      s.on('data', (d: Buffer) => {
        chunks.push(d);
        got += d.length;
        if (got >= sent.length) {
          s.end();
          resolve(Buffer.concat(chunks));
        }
      });
      s.on('error', reject);
    });
    const elapsed = performance.now() - started;
    assert.ok(received.equals(sent), 'the same bytes');
    assert.equal(proxy.stats.up, sent.length);
    assert.equal(proxy.stats.down, sent.length);
    assert.equal(proxy.stats.connections, 1);
    // A round trip to connect, one for the bytes, and their time on the wire each way (they overlap only in part).
    const wire = (sent.length * 8 * 1000) / (mbit * 1e6);
    assert.ok(elapsed >= 2 * rttMs + wire, `${elapsed.toFixed(0)} ms for at least ${(2 * rttMs + wire).toFixed(0)} ms`);
    proxy.reset();
    assert.deepEqual(proxy.stats, { up: 0, down: 0, connections: 0 });
  });

  test('connections at once share the bandwidth of the link', async () => {
    const sent = randomBytes(100_000);
    const echoed = () =>
      new Promise<void>((resolve, reject) => {
        let got = 0;
        const s = connect(proxy.port, '127.0.0.1', () => s.write(sent));
        s.on('data', (d: Buffer) => {
          got += d.length;
          if (got >= sent.length) {
            s.end();
            resolve();
          }
        });
        s.on('error', reject);
      });
    const started = performance.now();
    await Promise.all([echoed(), echoed(), echoed()]);
    const elapsed = performance.now() - started;
    // Three times the bytes one after another on the link each way, where each connection alone would take a third.
    const wire = (3 * sent.length * 8 * 1000) / (mbit * 1e6);
    assert.ok(elapsed >= 2 * rttMs + wire, `${elapsed.toFixed(0)} ms for at least ${(2 * rttMs + wire).toFixed(0)} ms`);
  });
});
