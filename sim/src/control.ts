// The control API: plain JSON over HTTP on its own loopback port, for tests, benchmarks and the demo.
//
//   GET    /                                  clusters, ports and switches
//   GET    /stats                             watch events written so far
//   GET    /clusters/{c}/log[?since=N]        request log (from entry N); DELETE clears it
//   GET    /clusters/{c}/switches             switches; PATCH with a partial object changes them
//   POST   /clusters/{c}/seed                 {"resource": "pods" | "deployments.apps", "count", "seed", "namespaces"}
//   POST   /clusters/{c}/objects              {"resource", "object"}: create or replace an object directly
//   DELETE /clusters/{c}/objects?resource=&namespace=&name=[&gracePeriodSeconds=]
//   POST   /clusters/{c}/churn                {"rate": R, "resources": ["pods"], "seed": S, "log"?}; rate 0 stops
//   GET    /clusters/{c}/churn/writes         the writes of a churn started with "log": uid, type, time (ms), rowChanged
//   POST   /clusters/{c}/compact              forget watch history and paging snapshots
//   POST   /clusters/{c}/watches/end          {"how": "end" | "expire" | "cut"}: end the open watches
//   POST   /clusters/{c}/listener             {"state": "open" | "closed" | "silent"}: refuse, or take and never answer, connections; GET reads it
//   POST   /clusters/{c}/logs                 {"namespace", "pod", "container"?, "lines" | "base64"}: append to a log
//   PUT    /clusters/{c}/logs[/previous]      the same body: replace the current log, or set the previous one
//   POST   /clusters/{c}/logs/end             {"how": "end" | "cut"}: end the followed logs
//   POST   /clusters/{c}/faults               arm a fault (see faults.ts); GET lists; DELETE clears
//   PUT    /clusters/{c}/users/{user}/rules   [{"verbs", "groups", "resources", "namespaces"?}]
//   GET    /clusters/{c}/exec                 exec sessions: what each received, whether open; DELETE forgets ended ones
//   POST   /clusters/{c}/exec/cut             drop the open exec sessions' connections without a Status
//   PUT    /clusters/{c}/exec/protocols       {"protocols": [...]}: the exec subprotocols spoken (an older server: v4 only)
//   GET    /clusters/{c}/portforwards[?namespace=&pod=]   open port-forward websockets
//   POST   /clusters/{c}/portforwards/{id}/{send|close|error|cut}   {"port"?, "data"?, "base64"?, "message"?}

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Rule } from './auth.js';
import { Churn } from './churn.js';
import type { Cluster } from './cluster.js';
import { applySwitches } from './config.js';
import type { FaultSpec } from './faults.js';
import type { KindDef } from './kinds.js';
import { forwardsOf, steer, type Steering } from './portforward.js';
import { ensureNamespace, NAMESPACES, seed } from './scenario.js';
import { LogError } from './logs.js';
import { StoreError, type KObject } from './store.js';
import { watchStats } from './watch.js';
import { clearExecRecords, cutExecSessions, execRecords, setExecProtocols } from './exec.js';

class HttpError extends Error {
  constructor(
    readonly code: number,
    message: string,
  ) {
    super(message);
  }
}

export class Control {
  port = 0;
  private server!: Server;
  private readonly churns = new Map<string, Churn>();

  constructor(private readonly clusters: Cluster[]) {
    for (const c of clusters) {
      this.churns.set(
        c.name,
        new Churn(
          c.store,
          () => NAMESPACES.filter((n) => n !== 'kube-public'),
          (kind, objects) => c.tableRowTexts(kind, objects),
        ),
      );
    }
  }

  async start(port = 0): Promise<void> {
    this.server = createServer((req, res) => void this.handle(req, res));
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => resolve());
    });
    this.port = (this.server.address() as AddressInfo).port;
  }

  churn(cluster: string): Churn {
    return this.churns.get(cluster)!;
  }

  async close(): Promise<void> {
    for (const ch of this.churns.values()) ch.stop();
    this.server.closeAllConnections();
    await new Promise<void>((r) => this.server.close(() => r()));
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      const body = await readBody(req);
      const answer = await this.route(req.method ?? 'GET', url, body);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer) + '\n');
    } catch (e) {
      const code =
        e instanceof HttpError
          ? e.code
          : e instanceof StoreError
            ? e.code
            : e instanceof LogError
              ? e.status.code
              : 400;
      res.writeHead(code, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: (e as Error).message }) + '\n');
    }
  }

  private route(method: string, url: URL, body: unknown): unknown {
    const p = url.pathname.split('/').filter((s) => s !== '');
    if (p.length === 0) {
      return {
        clusters: this.clusters.map((c) => ({
          name: c.name,
          port: c.port,
          resourceVersion: c.store.rv,
          switches: c.switches,
          churn: this.churn(c.name).running,
        })),
      };
    }
    if (p[0] === 'stats' && p.length === 1) return { watchEvents: watchStats.events };
    if (p[0] !== 'clusters' || p.length < 3) throw new HttpError(404, `no such control path: ${url.pathname}`);
    const c = this.clusters.find((x) => x.name === p[1]);
    if (!c) throw new HttpError(404, `no such cluster: ${p[1]}`);
    const what = p.slice(2).join('/');
    if (p[2] === 'exec') return this.exec(c, method, p.slice(3).join('/'), body);
    const b = (body ?? {}) as Record<string, any>;
    switch (`${method} ${p[2]}`) {
      case 'GET log': {
        const since = Number(url.searchParams.get('since') ?? 0);
        return { total: c.log.length, entries: c.log.slice(since) };
      }
      case 'DELETE log':
        c.log.length = 0;
        return { total: 0 };
      case 'GET switches':
        return c.switches;
      case 'PATCH switches':
      case 'POST switches':
        applySwitches(c.switches, b);
        c.store.historyLimit = c.switches.historyLimit;
        return c.switches;
      case 'POST seed': {
        const kind = resolve(c, b.resource);
        const stored = seed(c, kind.group, kind.plural, Number(b.count ?? 1), Number(b.seed ?? 1), b.namespaces);
        return { stored, resourceVersion: c.store.rv };
      }
      case 'POST objects':
      case 'PUT objects': {
        const kind = resolve(c, b.resource);
        if (kind.namespaced) ensureNamespace(c, b.object?.metadata?.namespace);
        const entry = c.store.put(kind, b.object);
        return { resourceVersion: entry.rv, object: entry.obj };
      }
      case 'DELETE objects': {
        const kind = resolve(c, url.searchParams.get('resource') ?? '');
        const grace = url.searchParams.get('gracePeriodSeconds');
        const { entry, gone } = c.store.delete(
          kind,
          url.searchParams.get('namespace') ?? '',
          url.searchParams.get('name') ?? '',
          {
            gracePeriodSeconds: grace === null ? undefined : Number(grace),
          },
        );
        return { gone, resourceVersion: entry.rv };
      }
      case 'POST churn': {
        const kinds = ((b.resources as string[] | undefined) ?? ['pods']).map((r) => resolve(c, r));
        this.churn(c.name).start(Number(b.rate ?? 0), kinds, Number(b.seed ?? 1), b.log === true);
        return this.churn(c.name).running;
      }
      case 'GET churn':
        if (what !== 'churn/writes') break;
        return { writes: this.churn(c.name).writes ?? [] };
      case 'GET listener':
        return { state: c.listenerStatus };
      case 'POST listener': {
        const state = b.state;
        if (state !== 'open' && state !== 'closed' && state !== 'silent')
          throw new HttpError(400, 'state is "open", "closed" or "silent"');
        return c.setListener(state).then(() => ({ state }));
      }
      case 'POST compact':
        c.store.compact();
        c.lister.compacted();
        return { resourceVersion: c.store.rv };
      case 'POST watches': {
        if (what !== 'watches/end') break;
        const how = b.how ?? 'end';
        if (how !== 'end' && how !== 'expire' && how !== 'cut')
          throw new HttpError(400, 'how is "end", "expire" or "cut"');
        return { ended: c.endWatches(how) };
      }
      case 'POST logs':
        if (what === 'logs/end') {
          const how = b.how ?? 'end';
          if (how !== 'end' && how !== 'cut') throw new HttpError(400, 'how is "end" or "cut"');
          return { ended: c.logs.endFollowers(how) };
        }
        if (what !== 'logs') break;
        return c.logs.append(logPod(c, b), b.container, logPieces(b));
      case 'PUT logs':
        if (what === 'logs') c.logs.replace(logPod(c, b), b.container, logPieces(b));
        else if (what === 'logs/previous') c.logs.setPrevious(logPod(c, b), b.container, logPieces(b));
        else break;
        return { set: true };
      case 'POST faults':
        return { id: c.faults.arm(b as FaultSpec) };
      case 'GET faults':
        return c.faults.list();
      case 'DELETE faults':
        c.faults.clear();
        return { cleared: true };
      case 'GET portforwards': {
        if (p.length !== 3) break;
        const q = url.searchParams;
        const connections = forwardsOf(c.name, q.get('namespace') ?? undefined, q.get('pod') ?? undefined);
        return { open: connections.length, connections };
      }
      case 'POST portforwards': {
        const action = p[4] as Steering;
        if (p.length !== 5 || !['send', 'close', 'error', 'cut'].includes(action)) break;
        if (!steer(c.name, Number(p[3]), action, b))
          throw new HttpError(404, `no open port-forward connection ${p[3]} with that port`);
        return { done: true };
      }
      case 'PUT users':
        if (p.length !== 5 || p[4] !== 'rules') break;
        c.permissions.setRules(decodeURIComponent(p[3]), b as unknown as Rule[]);
        return { user: decodeURIComponent(p[3]) };
    }
    throw new HttpError(404, `no such control path: ${method} ${what}`);
  }

  private exec(c: Cluster, method: string, what: string, body: unknown): unknown {
    if (method === 'GET' && what === '') return { sessions: execRecords(c.name) };
    if (method === 'DELETE' && what === '') {
      clearExecRecords(c.name);
      return { sessions: execRecords(c.name) };
    }
    if (method === 'POST' && what === 'cut') return { cut: cutExecSessions(c.name) };
    if (method === 'PUT' && what === 'protocols') {
      try {
        return { protocols: setExecProtocols(c.name, (body as { protocols?: unknown } | undefined)?.protocols) };
      } catch (e) {
        throw new HttpError(400, (e as Error).message);
      }
    }
    throw new HttpError(404, `no such control path: ${method} exec/${what}`);
  }
}

/** "pods", "deployments.apps", "widgets.example.com": a resource the cluster serves. */
function resolve(c: Cluster, resource: unknown): KindDef {
  if (typeof resource !== 'string' || resource === '')
    throw new HttpError(400, 'resource is required, like "pods" or "deployments.apps"');
  const dot = resource.indexOf('.');
  const [plural, group] = dot < 0 ? [resource, ''] : [resource.slice(0, dot), resource.slice(dot + 1)];
  const kind = c.kindByResource(group, plural);
  if (!kind) throw new HttpError(404, `unknown resource: ${resource}`);
  return kind;
}

/** The pod a log control call names ({"namespace", "pod"}). */
function logPod(c: Cluster, b: Record<string, unknown>): KObject {
  const kind = resolve(c, 'pods');
  const entry = c.store.get(kind, String(b.namespace ?? ''), String(b.pod ?? ''));
  if (!entry) throw new HttpError(404, `no such pod: ${b.namespace}/${b.pod}`);
  return entry.obj;
}

/** What a log control call writes: {"lines": [texts]} (each gets its line feed) or {"base64": bytes as they are}. */
function logPieces(b: Record<string, unknown>): Buffer[] {
  if (Array.isArray(b.lines)) return b.lines.map((line) => Buffer.from(`${String(line)}\n`, 'utf8'));
  if (typeof b.base64 === 'string') return [Buffer.from(b.base64, 'base64')];
  throw new HttpError(400, 'give "lines" (texts) or "base64" (raw bytes)');
}

async function readBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  return text.trim() === '' ? undefined : JSON.parse(text);
}
