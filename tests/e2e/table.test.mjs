// A live pod table opened by the page through the bridge follows a change the simulator makes to a pod.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startApp, startSimulator } from './harness.mjs';

const podKind = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true, verbs: ['list', 'watch'] };

function pod(ip) {
  return {
    metadata: { name: 'web-1', namespace: 'default', labels: { app: 'web' } },
    spec: { nodeName: 'node-a', containers: [{ name: 'web', image: 'registry.example/web:1' }] },
    status: {
      phase: 'Running',
      podIP: ip,
      podIPs: [{ ip }],
      containerStatuses: [{ name: 'web', ready: true, restartCount: 0, state: { running: {} } }],
    },
  };
}

describe('live table', () => {
  let simulator;
  let app;
  let cluster;
  const control = (method, path, body) => simulator.call(method, path, body);

  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty']);
    cluster = simulator.clusters[0].name;
    app = await startApp({ simulator });
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  // The messages the page's channel received so far.
  const received = async () => app.driver.executeScript('return window.__table.messages');
  const waitFor = async (what, predicate) => {
    let messages = [];
    await app.driver.wait(async () => predicate((messages = await received())), 15_000, `no ${what} arrived`);
    return messages;
  };

  it('sees the changed row of a pod after "synced", then stops', async () => {
    const { object } = await control('POST', `/clusters/${cluster}/objects`, {
      resource: 'pods',
      object: pod('10.1.0.5'),
    });
    const uid = object.metadata.uid;

    const started = await app.page(
      `const ipc = window.__QM_IPC__;
       window.__table = { messages: [] };
       const channel = ipc.registerCallback((notice) => { if (!notice.end) window.__table.messages.push(notice.message); });
       return ipc.invoke('watch_start', { context: args.context, kind: args.kind, namespace: 'default',
                                         labelSelector: null, fieldSelector: null, onEvent: 'qm-channel:' + channel });`,
      { context: cluster, kind: podKind },
    );
    assert.equal(started.error, undefined, started.error);
    const { id, columns } = started.value;
    assert.equal(typeof id, 'number');
    const ip = columns.indexOf('IP');
    assert.ok(ip >= 0, `no IP column in ${columns}`);

    const listed = await waitFor('"synced"', (messages) => messages.some((m) => m.type === 'synced'));
    const synced = listed.find((m) => m.type === 'synced');
    assert.deepEqual(synced.uids, [uid]);
    const first = listed.find((m) => m.type === 'upsert' && m.rows.some((r) => r.uid === uid));
    assert.equal(first.rows.find((r) => r.uid === uid).cells[ip], '10.1.0.5');

    const before = listed.length;
    await control('POST', `/clusters/${cluster}/objects`, { resource: 'pods', object: pod('10.1.0.6') });
    const changedRow = (messages) =>
      messages
        .slice(before)
        .find((m) => m.type === 'upsert' && m.rows.some((r) => r.uid === uid))
        ?.rows.find((r) => r.uid === uid);
    const after = await waitFor('"upsert" of the changed pod', (messages) => changedRow(messages) !== undefined);
    const row = changedRow(after);
    assert.equal(row.cells[ip], '10.1.0.6');
    assert.equal(row.name, 'web-1');
    assert.equal(row.namespace, 'default');

    const stopped = await app.invoke('stream_stop', { id });
    assert.deepEqual(stopped, { value: null });
  });
});
