// A cluster that goes down and comes back (a restart), and one that hangs: the listener states of the control API.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Sim } from './harness.js';

const pod = (name: string) => ({
  resource: 'pods',
  object: {
    apiVersion: 'v1',
    kind: 'Pod',
    metadata: { name, namespace: 'default' },
    spec: { containers: [{ name: 'c', image: 'x:1' }] },
  },
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('the listener of a cluster', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'empty']);
  });
  after(async () => {
    await sim.stop();
  });
  const listener = (state: string) => sim.control('POST', '/clusters/sim-1/listener', { state });
  const podNames = async () => {
    const res = await sim.request('/api/v1/pods');
    assert.equal(res.status, 200);
    return JSON.parse(res.body).items.map((p: { metadata: { name: string } }) => p.metadata.name);
  };

  test('closed refuses connections and cuts open watches; opened again it serves the same store on the same port', async () => {
    await sim.control('POST', '/clusters/sim-1/objects', pod('before'));
    const watch = sim.stream('/api/v1/pods?watch=true');
    assert.equal((await watch.opened).status, 200);
    assert.deepEqual(await listener('closed'), { state: 'closed' });
    assert.equal(await watch.complete, false, 'the open watch is cut');
    await assert.rejects(sim.request('/api/v1/pods'), { code: 'ECONNREFUSED' });
    await sim.control('POST', '/clusters/sim-1/objects', pod('while-down'));
    assert.deepEqual(await sim.control('GET', '/clusters/sim-1/listener'), { state: 'closed' });
    await listener('open');
    assert.deepEqual(await podNames(), ['before', 'while-down']);
  });

  test('silent takes connections and answers nothing, open watches stop; leaving it cuts what it held', async () => {
    const watch = sim.stream('/api/v1/pods?watch=true');
    assert.equal((await watch.opened).status, 200);
    const existing = (await podNames()).length;
    while (watch.lines.length < existing) await sleep(10); // the ADDED events of a watch from the start
    await listener('silent');
    await sim.control('POST', '/clusters/sim-1/objects', pod('unseen-while-silent'));
    const hanging = sim.request('/api/v1/pods');
    const outcome = await Promise.race([
      hanging.then(
        () => 'answered',
        () => 'failed',
      ),
      sleep(300).then(() => 'waiting'),
    ]);
    assert.equal(outcome, 'waiting', 'a silent cluster answers nothing');
    await listener('open');
    await assert.rejects(hanging, 'the held connection is cut');
    assert.equal(await watch.complete, false, 'the silenced watch is cut');
    assert.equal(watch.lines.length, existing, 'no whole event after the server fell silent');
    assert.ok((await podNames()).includes('unseen-while-silent'));
  });
});
