// The websocket handshake of pod subresources: refusals as the API server words them, and the subprotocol choice.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocket } from 'ws';
import { Cluster } from '../src/cluster.js';
import { upgradeHandlers } from '../src/upgrade.js';

/** A Status answer's message, or a plain text answer as it is. */
function messageOf(body: string): string {
  try {
    return (JSON.parse(body) as { message: string }).message;
  } catch {
    return body;
  }
}

interface Outcome {
  status: number;
  body: string;
  protocol?: string;
  greeting?: string;
}

describe('websocket handshakes of pod subresources', () => {
  let dir: string;
  let cluster: Cluster;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qm-sim-upgrade-'));
    cluster = await Cluster.start({ name: 'up', dir });
    const pods = cluster.kind('', 'v1', 'pods')!;
    cluster.store.create(pods, {
      apiVersion: 'v1',
      kind: 'Pod',
      metadata: { name: 'web', namespace: 'demo' },
      spec: { containers: [{ name: 'c' }] },
    });
    // A subresource for this test only: refuses a "deny" query, otherwise greets with the chosen subprotocol.
    upgradeHandlers['attach'] = (request) =>
      request.query.get('deny')
        ? { code: 400, reason: 'BadRequest', message: `denied for ${request.pod.obj.metadata.name}` }
        : {
            protocols: ['v5.channel.k8s.io', 'v4.channel.k8s.io'],
            run: (ws, protocol) => ws.send(`hello ${protocol}`),
          };
  });
  after(async () => {
    delete upgradeHandlers['attach'];
    await cluster.close();
    rmSync(dir, { recursive: true, force: true });
  });

  function open(
    path: string,
    protocols: string[],
    token: string | undefined = cluster.creds.adminToken,
  ): Promise<Outcome> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(`wss://127.0.0.1:${cluster.port}${path}`, protocols, {
        ca: cluster.ca.cert,
        headers: token === undefined ? {} : { Authorization: `Bearer ${token}` },
      });
      ws.once('unexpected-response', (_req, res) => {
        let body = '';
        res.on('data', (chunk: Buffer) => (body += chunk.toString('utf8')));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
      });
      ws.once('message', (data: Buffer) => {
        resolve({ status: 101, body: '', protocol: ws.protocol, greeting: data.toString('utf8') });
        ws.close();
      });
      ws.once('error', (e) => reject(e));
    });
  }

  const cases: {
    description: string;
    path: string;
    protocols: string[];
    token?: string | null;
    status: number;
    message?: string;
    protocol?: string;
  }[] = [
    {
      description: 'the first offered subprotocol the subresource speaks is chosen',
      path: '/api/v1/namespaces/demo/pods/web/attach',
      protocols: ['v4.channel.k8s.io', 'v5.channel.k8s.io'],
      status: 101,
      protocol: 'v4.channel.k8s.io',
    },
    {
      description: 'an unknown subprotocol is passed over',
      path: '/api/v1/namespaces/demo/pods/web/attach',
      protocols: ['v9.channel.k8s.io', 'v5.channel.k8s.io'],
      status: 101,
      protocol: 'v5.channel.k8s.io',
    },
    {
      description: 'no subprotocol in common is refused',
      path: '/api/v1/namespaces/demo/pods/web/attach',
      protocols: ['channel.k8s.io'],
      status: 400,
      message: 'unable to negotiate protocol',
    },
    {
      description: 'a missing pod is the API 404',
      path: '/api/v1/namespaces/demo/pods/gone/attach',
      protocols: ['v5.channel.k8s.io'],
      status: 404,
      message: 'pods "gone" not found',
    },
    {
      description: 'the subresource refuses with its Status',
      path: '/api/v1/namespaces/demo/pods/web/attach?deny=1',
      protocols: ['v5.channel.k8s.io'],
      status: 400,
      message: 'denied for web',
    },
    {
      description: 'a wrong token is 401',
      path: '/api/v1/namespaces/demo/pods/web/attach',
      protocols: ['v5.channel.k8s.io'],
      token: 'wrong',
      status: 401,
      message: 'Unauthorized',
    },
    {
      description: 'the restricted user may not create the subresource',
      path: '/api/v1/namespaces/team-a/pods/web/attach',
      protocols: ['v5.channel.k8s.io'],
      token: null,
      status: 403,
      message: 'cannot create resource "pods/attach"',
    },
    {
      description: 'a subresource without websocket is 404',
      path: '/api/v1/namespaces/demo/pods/web/status',
      protocols: ['v5.channel.k8s.io'],
      status: 404,
      message: '404 page not found',
    },
  ];

  for (const c of cases) {
    test(c.description, async () => {
      const token = c.token === null ? cluster.creds.restrictedToken : (c.token ?? cluster.creds.adminToken);
      const outcome = await open(c.path, c.protocols, token);
      assert.equal(outcome.status, c.status, outcome.body);
      if (c.protocol) {
        assert.equal(outcome.protocol, c.protocol);
        assert.equal(outcome.greeting, `hello ${c.protocol}`);
      }
      if (c.message) assert.ok(messageOf(outcome.body).includes(c.message), outcome.body);
      const entry = cluster.log.at(-1)!;
      assert.equal(entry.status, c.status);
    });
  }
});
