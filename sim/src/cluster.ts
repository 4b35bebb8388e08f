// One simulated cluster: an HTTPS server on 127.0.0.1 with its own CA, its store, switches, faults and request log.
// Every path the server answers is in the route table below.

import { createServer, type Server } from 'node:https';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { randomUUID } from 'node:crypto';
import { createServer as createListener, type AddressInfo, type Server as Listener, type Socket } from 'node:net';
import { authenticate, forbiddenMessage, newCredentials, Permissions, type Credentials, type User } from './auth.js';
import { bodyRead } from './bodies.js';
import { makeCa, makeSigned, type KeyPair } from './certs.js';
import { defaultSwitches, type Switches } from './config.js';
import {
  aggregated,
  AGGREGATED_CONTENT_TYPE,
  legacyApiVersions,
  legacyGroupList,
  legacyResourceList,
  servedKinds,
} from './discovery.js';
import { Faults, type FaultAction } from './faults.js';
import { goJson } from './json.js';
import { resourceKey, type KindDef } from './kinds.js';
import { Lister } from './lists.js';
import { Logs } from './logs.js';
import { METRICS_GROUP, metricsTarget, MetricsServer } from './metrics.js';
import { negotiateDiscovery, negotiateResource } from './negotiate.js';
import { logEncoding, redact, type LogEntry } from './requestlog.js';
import { Reply } from './respond.js';
import { statuses, type StatusInit } from './status.js';
import { Store, type KObject } from './store.js';
import { versionInfo } from './version.js';
import { renderTable } from './tables.js';
import { serveWatch, type OpenWatch, type WatchEnding } from './watch.js';
import { serveWrite, type Target } from './writes.js';
import type { Duplex } from 'node:stream';
import type { WebSocket } from 'ws';
import './portforward.js';
import {
  completeUpgrade,
  podSubresource,
  refuseUpgrade,
  refuseWithStatus,
  upgradeHandlers,
  upgradeServer,
} from './upgrade.js';

export interface ClusterInit {
  name: string;
  dir: string;
  switches?: Partial<Switches>;
  now?: () => Date;
}

interface Ctx {
  req: IncomingMessage;
  reply: Reply;
  path: string;
  query: URLSearchParams;
  user: User;
  log: LogEntry;
}

type Handler = (ctx: Ctx, m: RegExpExecArray) => Promise<void>;

/**
 * How a cluster takes connections. "open": as usual. "closed": nothing listens on its port (connections are
 * refused) and every open connection is cut, as when the server process is down; opening again listens on the same
 * port, so a close and an open make a restart. "silent": connections are taken but nothing is answered, not even
 * the TLS handshake, and open watches stop in the middle of their next event, as a server that hangs.
 */
export type ListenerState = 'open' | 'closed' | 'silent';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export class Cluster {
  readonly switches: Switches;
  readonly store: Store;
  readonly lister: Lister;
  readonly faults = new Faults();
  readonly logs: Logs;
  private readonly metricsServer: MetricsServer;
  private readonly openWatches = new Set<OpenWatch>();
  readonly permissions: Permissions;
  readonly creds: Credentials = newCredentials();
  readonly log: LogEntry[] = [];
  readonly now: () => Date;
  port = 0;
  ca!: KeyPair;
  clientCert!: KeyPair;
  private server!: Server;
  /** Takes the TCP connections and hands them to the HTTPS server unless the listener is silent. */
  private listener!: Listener;
  private listenerState: ListenerState = 'open';
  private readonly sockets = new Set<Socket>();
  /** The connections open while the cluster was silent: none of them is answered again. */
  private readonly silenced = new Set<Socket>();
  private readonly flowSchemaUid = randomUUID();
  private readonly priorityLevelUid = randomUUID();
  private readonly openResponses = new Set<ServerResponse>();
  private readonly openSockets = new Set<WebSocket>();
  private readonly upgrades = upgradeServer();
  private readonly routes: [RegExp, Handler][] = [
    [/^\/version\/?$/, (c) => this.sendJson(c, versionInfo())],
    [/^\/(healthz|livez|readyz)$/, (c) => c.reply.send(200, 'text/plain; charset=utf-8', 'ok')],
    [/^\/api\/?$/, (c) => this.discoveryRoot(c, true)],
    [/^\/apis\/?$/, (c) => this.discoveryRoot(c, false)],
    [/^\/api\/(v1)\/?$/, (c, m) => this.discoveryGroupVersion(c, '', m[1])],
    [/^\/apis\/([^/]+)\/([^/]+)\/?$/, (c, m) => this.discoveryGroupVersion(c, m[1], m[2])],
    [/^\/apis\/metrics\.k8s\.io\/v1beta1\/(.+)$/, (c, m) => this.metrics(c, m[1])],
    [/^\/api\/(v1)\/(.+)$/, (c, m) => this.resource(c, '', m[1], m[2])],
    [/^\/apis\/([^/]+)\/([^/]+)\/(.+)$/, (c, m) => this.resource(c, m[1], m[2], m[3])],
  ];

  constructor(
    readonly name: string,
    init: ClusterInit,
  ) {
    this.switches = { ...defaultSwitches(), ...init.switches };
    this.now = init.now ?? (() => new Date());
    this.store = new Store(this.now);
    this.logs = new Logs(this.now);
    this.store.resource(this.kind('', 'v1', 'pods')!).listeners.add(({ type, entry }) => {
      const metadata = entry.obj.metadata;
      if (type === 'DELETED' || metadata.deletionTimestamp)
        this.logs.podStopped(String(metadata.uid), type === 'DELETED');
    });
    this.store.historyLimit = this.switches.historyLimit;
    this.lister = new Lister(this.store, this.switches, this.now);
    this.permissions = new Permissions(() => this.switches.restrictedWatch);
    this.metricsServer = new MetricsServer(
      this.store,
      this.kind('', 'v1', 'pods')!,
      this.kind('', 'v1', 'nodes')!,
      this.now,
    );
  }

  static async start(init: ClusterInit): Promise<Cluster> {
    const c = new Cluster(init.name, init);
    c.ca = makeCa(init.dir, init.name);
    const serverCert = makeSigned(init.dir, c.ca, `${init.name}-server`, '/CN=kube-apiserver', true);
    c.clientCert = makeSigned(init.dir, c.ca, `${init.name}-client`, '/O=system:masters/CN=cert-admin', false);
    c.server = createServer(
      { key: serverCert.key, cert: serverCert.cert, ca: c.ca.cert, requestCert: true, rejectUnauthorized: false },
      (req, res) => void c.handle(req, res),
    );
    c.server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => c.upgrade(req, socket, head));
    c.server.keepAliveTimeout = 30_000;
    c.listener = createListener((socket) => c.accept(socket));
    await c.listen(0);
    c.port = (c.listener.address() as AddressInfo).port;
    return c;
  }

  private listen(port: number): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      this.listener.once('error', reject);
      this.listener.listen(port, '127.0.0.1', () => {
        this.listener.off('error', reject);
        resolve();
      });
    });
  }

  private accept(socket: Socket): void {
    this.sockets.add(socket);
    socket.on('close', () => {
      this.sockets.delete(socket);
      this.silenced.delete(socket);
    });
    socket.on('error', () => socket.destroy());
    if (this.listenerState === 'silent') this.silenced.add(socket);
    else this.server.emit('connection', socket);
  }

  get listenerStatus(): ListenerState {
    return this.listenerState;
  }

  /** Changes how the cluster takes connections (see ListenerState); leaving "silent" cuts what it held. */
  async setListener(state: ListenerState): Promise<void> {
    const was = this.listenerState;
    if (state === was) return;
    this.listenerState = state;
    if (was === 'silent') {
      for (const socket of this.silenced) socket.destroy();
      this.silenced.clear();
    }
    if (state === 'silent') {
      for (const socket of this.sockets) this.silenced.add(socket);
      for (const w of this.openWatches) w.silence();
    }
    if (state === 'closed') {
      this.listener.close();
      for (const socket of this.sockets) socket.destroy();
    }
    if (was === 'closed') await this.listen(this.port);
  }

  get server_url(): string {
    return `https://127.0.0.1:${this.port}`;
  }

  kinds(): KindDef[] {
    return servedKinds(this.switches);
  }

  /** The kind served at group/version/plural, if any. */
  kind(group: string, version: string, plural: string): KindDef | undefined {
    return this.kinds().find((k) => k.group === group && k.version === version && k.plural === plural);
  }

  /** The kind's preferred (first) served version by group and plural. */
  kindByResource(group: string, plural: string): KindDef | undefined {
    return this.kinds().find((k) => k.group === group && k.plural === plural);
  }

  /** The Table rows (cells and conditions) of objects of a kind as this cluster serves them now, as JSON texts. */
  tableRowTexts(kind: KindDef, objects: KObject[]): string[] {
    return renderTable(kind, objects, this.switches.profile, this.now(), this.switches).rows.map((row) =>
      JSON.stringify(row),
    );
  }

  /** Ends the open watches; only a cut reaches a stalled one. */
  endWatches(how: WatchEnding): number {
    let ended = 0;
    for (const w of [...this.openWatches]) {
      if (how !== 'cut' && w.stalled) continue;
      w.stop(how);
      ended++;
    }
    return ended;
  }

  async close(): Promise<void> {
    this.store.close();
    for (const res of this.openResponses) res.destroy();
    for (const ws of this.openSockets) ws.terminate();
    this.server.closeAllConnections();
    for (const socket of this.sockets) socket.destroy();
    if (this.listenerState !== 'closed') await new Promise<void>((r) => this.listener.close(() => r()));
  }

  /** A request as it arrives: its URL, its user (undefined: invalid credentials) and its entry in the request log. */
  private received(req: IncomingMessage): { url: URL; user: User | undefined; log: LogEntry } {
    const url = new URL(req.url ?? '/', 'https://127.0.0.1');
    const user = authenticate(req, this.creds);
    const log: LogEntry = {
      time: this.now().toISOString(),
      method: req.method ?? 'GET',
      path: url.pathname,
      query: url.search.startsWith('?') ? url.search.slice(1) : '',
      queryPairs: [...url.searchParams],
      headers: redact(req.headers),
      user: user?.name ?? '',
      groups: user?.groups ?? [],
      verb: '',
    };
    this.log.push(log);
    return { url, user, log };
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (this.listenerState === 'silent') return; // a request on a connection opened before: never answered
    const { url, user, log } = this.received(req);
    this.openResponses.add(res);
    res.on('close', () => {
      this.openResponses.delete(res);
      log.ended ??= this.now().toISOString();
    });
    const written = req.socket.bytesWritten;
    res.on('finish', () => {
      log.bytes = req.socket.bytesWritten - written;
      log.status = res.statusCode;
      log.body = bodyRead(req);
    });
    logEncoding(log, res);
    const opts = {
      flowSchemaUid: this.flowSchemaUid,
      priorityLevelUid: this.priorityLevelUid,
      errorBodyNotJson: this.switches.errorBodyNotJson,
      compression: this.switches.compression,
    };
    try {
      if (!user) {
        await new Reply(req, res, opts, undefined).status(statuses.unauthorized());
        return;
      }
      const route = this.routes.find(([re]) => re.test(url.pathname));
      const verb = route ? this.verbOf(req, url) : 'other';
      log.verb = verb;
      const fault = this.faults.take(url.pathname, verb);
      const reply = new Reply(req, res, opts, fault);
      if (await this.applyFault(reply, fault)) return;
      const ctx: Ctx = { req, reply, path: url.pathname, query: url.searchParams, user, log };
      if (!route) {
        await reply.notFoundPage();
        return;
      }
      if (
        !url.pathname.startsWith('/api/') &&
        !url.pathname.startsWith('/apis/') &&
        !this.permissions.allowsPath(user, url.pathname)
      ) {
        await reply.status({
          code: 403,
          reason: 'Forbidden',
          message: `forbidden: User "${user.name}" cannot get path "${url.pathname}"`,
          details: {},
        });
        return;
      }
      await route[1](ctx, route[0].exec(url.pathname)!);
    } catch (e) {
      if (!res.headersSent) {
        await new Reply(req, res, opts, undefined).status(statuses.internal((e as Error).message));
      } else {
        res.destroy();
      }
    }
  }

  /** A websocket handshake (exec, port-forward): logged, checked and refused as a request is, then upgraded. */
  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    socket.on('error', () => socket.destroy());
    if (this.listenerState === 'silent') return;
    const { url, user, log } = this.received(req);
    const target = podSubresource(url.pathname);
    log.verb = target ? 'create' : 'other';
    const refuse = (status: StatusInit) => {
      log.status = status.code;
      refuseWithStatus(socket, status);
    };
    if (!user) return refuse(statuses.unauthorized());
    const fault = this.faults.take(url.pathname, log.verb);
    if (fault?.status) return refuse(faultStatus(fault.status, fault.message));
    const handler = target && upgradeHandlers[target.sub];
    if (!target || !handler) {
      log.status = 404;
      return refuseUpgrade(socket, 404, 'text/plain; charset=utf-8', '404 page not found\n');
    }
    const attrs = {
      verb: 'create',
      group: '',
      resource: `pods/${target.sub}`,
      namespace: target.namespace,
      name: target.pod,
    };
    if (!this.permissions.allowsResource(user, attrs)) {
      const { message, details } = forbiddenMessage(user, attrs);
      return refuse({ code: 403, reason: 'Forbidden', message, details });
    }
    const pod = this.store.get(this.kind('', 'v1', 'pods')!, target.namespace, target.pod);
    if (!pod) return refuse(statuses.notFound('pods', target.pod));
    const answer = handler({ cluster: this.name, namespace: target.namespace, pod, query: url.searchParams });
    if ('text' in answer) {
      log.status = answer.code;
      return refuseUpgrade(socket, answer.code, 'text/plain; charset=utf-8', answer.text);
    }
    if (!('run' in answer)) return refuse(answer);
    const upgraded = completeUpgrade(this.upgrades, req, socket, head, answer, (ws) => {
      log.status = 101;
      this.openSockets.add(ws);
      ws.on('close', () => this.openSockets.delete(ws));
    });
    if (!upgraded) log.status = 400;
  }

  /** The verb a request counts as for faults and the log (resource verbs, or "discovery" / "other"). */
  private verbOf(req: IncomingMessage, url: URL): string {
    const p = url.pathname;
    if (/^\/(api|apis)(\/[^/]+){0,2}\/?$/.test(p) && !/^\/api\/v1\/.+/.test(p)) return 'discovery';
    if (!p.startsWith('/api/') && !p.startsWith('/apis/')) return 'other';
    const parsed = this.parsePath(p);
    return parsed ? requestVerb(req.method ?? 'GET', parsed.name !== '', url.searchParams) : 'other';
  }

  private parsePath(p: string): { group: string; version: string; rest: string; name: string } | undefined {
    const m = /^\/api\/(v1)\/(.+)$/.exec(p) ?? /^\/apis\/([^/]+)\/([^/]+)\/(.+)$/.exec(p);
    if (!m) return undefined;
    const [group, version, rest] = m.length === 3 ? ['', m[1], m[2]] : [m[1], m[2], m[3]];
    const target = this.target(group, version, rest);
    return target ? { group, version, rest, name: target.name } : undefined;
  }

  private async applyFault(reply: Reply, fault: FaultAction | undefined): Promise<boolean> {
    if (!fault) return false;
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.status) {
      await reply.status(faultStatus(fault.status, fault.message));
      return true;
    }
    return false;
  }

  private sendJson(
    c: Ctx,
    doc: object,
    contentType = 'application/json',
    extra: Record<string, string> = {},
  ): Promise<void> {
    return c.reply.send(200, contentType, goJson(doc) + '\n', extra);
  }

  private async discoveryRoot(c: Ctx, core: boolean): Promise<void> {
    const repr = negotiateDiscovery(c.req.headers.accept, this.switches.discovery);
    if (!repr) return c.reply.status(statuses.notAcceptableDiscovery(), true);
    if (repr.as === 'aggregated') {
      return this.sendJson(c, aggregated(this.kinds(), core, repr.version), AGGREGATED_CONTENT_TYPE(repr.version), {
        Vary: 'Accept',
        'Cache-Control': 'public',
      });
    }
    return this.sendJson(c, core ? legacyApiVersions(`127.0.0.1:${this.port}`) : legacyGroupList(this.kinds()));
  }

  private async discoveryGroupVersion(c: Ctx, group: string, version: string): Promise<void> {
    const doc = legacyResourceList(this.kinds(), group, version);
    if (!doc) return c.reply.notFoundPage();
    if (!negotiateDiscovery(c.req.headers.accept, 'legacy'))
      return c.reply.status(statuses.notAcceptableDiscovery(), true);
    return this.sendJson(c, doc);
  }

  /** Resolves "namespaces/{ns}/{plural}[/{name}[/{sub}]]" or "{plural}[/{name}[/{sub}]]". */
  private target(group: string, version: string, rest: string): Target | undefined {
    const seg = rest.split('/').filter((s) => s !== '');
    let namespace = '';
    if (seg[0] === 'namespaces' && seg.length >= 3) {
      const inner = this.kind(group, version, seg[2]);
      if (inner?.namespaced) {
        namespace = seg[1];
        seg.splice(0, 2);
      }
    }
    const kind = this.kind(group, version, seg[0]);
    if (!kind || seg.length > 3) return undefined;
    if (namespace === '' && kind.namespaced && seg.length > 1) return undefined; // a namespaced object needs its namespace
    const sub = seg[2] ?? '';
    if (sub && !(kind.subresources ?? []).some((s) => s.name === sub)) return undefined;
    return { kind, namespace, name: seg[1] ?? '', sub };
  }

  private async resource(c: Ctx, group: string, version: string, rest: string): Promise<void> {
    const t = this.target(group, version, rest);
    if (!t) return c.reply.notFoundPage();
    const method = c.req.method ?? 'GET';
    const verb = requestVerb(method, t.name !== '', c.query);
    const verbs = t.sub ? (t.kind.subresources ?? []).find((s) => s.name === t.sub)!.verbs : t.kind.verbs;
    if (!verbs.includes(verb)) return c.reply.status(statuses.methodNotAllowed());
    const attrs = {
      verb,
      group,
      resource: t.sub ? `${t.kind.plural}/${t.sub}` : t.kind.plural,
      namespace: t.namespace,
      name: t.name,
    };
    if (!this.permissions.allowsResource(c.user, attrs)) {
      const { message, details } = forbiddenMessage(c.user, attrs);
      return c.reply.status({ code: 403, reason: 'Forbidden', message, details });
    }
    if (t.sub === 'log' && t.kind.plural === 'pods' && verb === 'get') {
      return this.logs.serve(c.reply, c.query, t.name, this.store.get(t.kind, t.namespace, t.name)?.obj);
    }
    const key = resourceKey(t.kind.group, t.kind.plural);
    const tableMode = this.switches.tables[key] ?? 'serve';
    const { repr, tableAsked } = negotiateResource(c.req.headers.accept, tableMode === 'serve');
    if (tableAsked && (tableMode === '406' || tableMode === '415')) {
      return c.reply.status(
        tableMode === '406' ? statuses.notAcceptableResource() : statuses.unsupportedMediaType(),
        tableMode === '406',
      );
    }
    if (!repr) return c.reply.status(statuses.notAcceptableResource(), true);
    const extra: Record<string, string> =
      this.switches.profile === 'v1.36' && key === 'endpoints'
        ? { Warning: '299 - "v1 Endpoints is deprecated in v1.33+; use discovery.k8s.io/v1 EndpointSlice"' }
        : {};
    const request = { kind: t.kind, namespace: t.namespace, query: c.query, repr };
    switch (verb) {
      case 'list': {
        if (this.switches.pageLatencyMs > 0) await sleep(this.switches.pageLatencyMs);
        const answer = this.lister.list(request);
        if ('status' in answer) return c.reply.status(answer.status);
        return c.reply.send(200, 'application/json', answer.body, extra);
      }
      case 'get': {
        const entry = this.store.get(t.kind, t.namespace, t.name);
        if (!entry) return c.reply.status(statuses.notFound(t.kind.plural, t.name, t.kind.group));
        return c.reply.send(200, 'application/json', this.lister.get(request, entry).join(''), extra);
      }
      case 'watch':
        return serveWatch({
          reply: c.reply,
          req: c.req,
          request,
          store: this.store,
          switches: this.switches,
          now: this.now,
          open: this.openWatches,
        });
      default:
        return serveWrite({ req: c.req, reply: c.reply, query: c.query, store: this.store, target: t }, verb);
    }
  }

  /** The metrics API after the `metrics` switch: nodes, pods of all namespaces or one, one pod or node. */
  private async metrics(c: Ctx, rest: string): Promise<void> {
    const mode = this.switches.metrics;
    const t = metricsTarget(rest);
    if (mode === 'absent' || !t) return c.reply.notFoundPage();
    const verb = t.name ? 'get' : 'list';
    if ((c.req.method ?? 'GET') !== 'GET') return c.reply.status(statuses.methodNotAllowed());
    if (mode === 'unavailable') return c.reply.status(statuses.unavailable());
    const attrs = { verb, group: METRICS_GROUP, resource: t.plural, namespace: t.namespace, name: t.name };
    if (mode === 'forbidden' || !this.permissions.allowsResource(c.user, attrs)) {
      const { message, details } = forbiddenMessage(c.user, attrs);
      return c.reply.status({ code: 403, reason: 'Forbidden', message, details });
    }
    const m = this.metricsServer;
    const body =
      t.plural === 'nodes'
        ? t.name
          ? m.node(t.name)
          : m.nodeList()
        : t.name
          ? m.pod(t.namespace, t.name)
          : m.podList(t.namespace);
    if (body === undefined) {
      const resource = t.plural === 'nodes' ? 'nodemetrics' : 'podmetrics';
      const shown = t.plural === 'nodes' ? t.name : `${t.namespace}/${t.name}`;
      return c.reply.status({
        code: 404,
        reason: 'NotFound',
        message: `${resource}.${METRICS_GROUP} "${shown}" not found`,
        details: { name: shown, group: METRICS_GROUP, kind: resource },
      });
    }
    return c.reply.send(200, 'application/json', body);
  }
}

function requestVerb(method: string, named: boolean, q: URLSearchParams): string {
  switch (method) {
    case 'GET':
    case 'HEAD':
      if (!named && (q.get('watch') === 'true' || q.get('watch') === '1')) return 'watch';
      return named ? 'get' : 'list';
    case 'POST':
      return 'create';
    case 'PUT':
      return 'update';
    case 'PATCH':
      return 'patch';
    case 'DELETE':
      return named ? 'delete' : 'deletecollection';
    default:
      return method.toLowerCase();
  }
}

const REASONS: Record<number, string> = {
  400: 'BadRequest',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'NotFound',
  405: 'MethodNotAllowed',
  406: 'NotAcceptable',
  409: 'Conflict',
  410: 'Expired',
  415: 'UnsupportedMediaType',
  422: 'Invalid',
  429: 'TooManyRequests',
  500: 'InternalError',
  503: 'ServiceUnavailable',
  504: 'Timeout',
};

function faultStatus(code: number, message?: string): StatusInit {
  if (code === 406) return statuses.notAcceptableResource();
  if (code === 415) return statuses.unsupportedMediaType();
  if (code === 503 && !message) return statuses.unavailable();
  return { code, reason: REASONS[code] ?? 'Unknown', message: message ?? `simulated failure ${code}` };
}
