// Websocket subresources of pods (exec, port-forward). The opening handshake is answered as the API server answers
// it: authentication, authorisation ("create" on the subresource, as servers check websocket upgrades since v1.31),
// the pod's lookup, then the subprotocol: the first one the client offers that the subresource speaks. What runs
// over the socket afterwards belongs to the subresource's own module, which adds itself to `upgradeHandlers`.

import type { IncomingMessage } from 'node:http';
import { STATUS_CODES } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { Entry } from './store.js';
import { statusBody, type StatusInit } from './status.js';

export interface UpgradeRequest {
  cluster: string;
  namespace: string;
  pod: Entry;
  query: URLSearchParams;
}

/** A subresource's yes to a handshake: the subprotocols it speaks, and what to run once the socket is open. */
export interface Accepted {
  protocols: string[];
  run(ws: WebSocket, protocol: string): void;
}

/** A refusal in plain text, as the kubelet words its own (the API server passes its answer on unchanged). */
export interface PlainRefusal {
  code: number;
  text: string;
}

/** Checks the request (container, ports, ...) and refuses it with a Status or a plain text, or accepts it. */
export type UpgradeHandler = (request: UpgradeRequest) => StatusInit | PlainRefusal | Accepted;

export const upgradeHandlers: Record<string, UpgradeHandler> = {};

/** The subresource named by an upgrade path, if it is one of a pod's. */
export function podSubresource(path: string): { namespace: string; pod: string; sub: string } | undefined {
  const m = /^\/api\/v1\/namespaces\/([^/]+)\/pods\/([^/]+)\/([^/]+)$/.exec(path);
  return m ? { namespace: decodeURIComponent(m[1]), pod: decodeURIComponent(m[2]), sub: m[3] } : undefined;
}

/** Ends a handshake with a plain HTTP answer on the raw socket (nothing is upgraded). */
export function refuseUpgrade(socket: Duplex, code: number, contentType: string, body: string): void {
  const head =
    `HTTP/1.1 ${code} ${STATUS_CODES[code] ?? ''}\r\n` +
    `Content-Type: ${contentType}\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n`;
  socket.end(head + body);
}

export function refuseWithStatus(socket: Duplex, status: StatusInit): void {
  refuseUpgrade(socket, status.code, 'application/json', statusBody(status));
}

/** The offered subprotocols in the client's order. */
export function offeredProtocols(req: IncomingMessage): string[] {
  const header = req.headers['sec-websocket-protocol'];
  return (header ?? '')
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

/** Completes the handshake with the chosen subprotocol; refuses (400, false) when none of the offered ones is spoken. */
export function completeUpgrade(
  server: WebSocketServer,
  req: IncomingMessage,
  socket: Duplex,
  head: Buffer,
  accepted: Accepted,
  opened: (ws: WebSocket) => void,
): boolean {
  const offered = offeredProtocols(req);
  const chosen = offered.find((p) => accepted.protocols.includes(p));
  if (chosen === undefined) {
    refuseUpgrade(
      socket,
      400,
      'text/plain; charset=utf-8',
      `unable to upgrade: unable to negotiate protocol: client supports [${offered.join(' ')}], server supports [${accepted.protocols.join(' ')}]\n`,
    );
    return false;
  }
  chosenProtocols.set(req, chosen);
  server.handleUpgrade(req, socket, head, (ws) => {
    opened(ws);
    accepted.run(ws, chosen);
  });
  return true;
}

const chosenProtocols = new WeakMap<IncomingMessage, string>();

/** One server per cluster; it only completes handshakes (no listening socket of its own). */
export function upgradeServer(): WebSocketServer {
  return new WebSocketServer({
    noServer: true,
    handleProtocols: (_offered, req) => chosenProtocols.get(req) ?? false,
    maxPayload: 16 << 20,
  });
}
