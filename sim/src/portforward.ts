// The port-forward subresource of pods over websocket, as the kubelet serves it behind the API server. The `ports`
// query names the pod ports; the i-th port gets data channel 2i and error channel 2i+1, and the server opens each
// channel with the port number as two bytes, little-endian. Every message carries its channel in its first byte
// (binary subprotocol) or as an ASCII digit before base64 text (base64 subprotocol).
//
// What listens in a simulated pod: every containerPort one of its containers declares is an echo service (bytes
// come back on the same channel as they arrive). A port nothing listens on gets the container runtime's
// connection error on its error channel and is closed; the websocket closes once every port of it is closed.
// Open connections are listed and steered through the control API (`forwardsOf`, `steer`).

import { createHash } from 'node:crypto';
import type { RawData, WebSocket } from 'ws';
import type { StatusInit } from './status.js';
import type { Entry } from './store.js';
import { upgradeHandlers, type PlainRefusal, type UpgradeRequest } from './upgrade.js';

/** The kubelet speaks the v4 channel protocols for port forwarding (not v5). */
export const PORTFORWARD_PROTOCOLS = ['v4.channel.k8s.io', 'v4.base64.channel.k8s.io'];

interface PortSide {
  port: number;
  listening: boolean;
  open: boolean;
  /** Bytes the pod side received on this port. */
  received: number;
}

interface Forwarded {
  id: number;
  cluster: string;
  namespace: string;
  pod: string;
  protocol: string;
  ports: PortSide[];
  ws: WebSocket;
}

const open = new Map<number, Forwarded>();
let nextId = 1;

/**
 * The ports of the query, or the server's refusal: the API server converts every value (a comma-separated list)
 * to 16-bit numbers first, the kubelet then wants at least one value and no port 0.
 */
export function parsePorts(query: URLSearchParams): number[] | StatusInit | PlainRefusal {
  const values = query.getAll('ports');
  const ports: number[] = [];
  for (const value of values) {
    for (const p of value.split(',')) {
      const problem = !/^[0-9]+$/.test(p) ? 'invalid syntax' : Number(p) > 65535 ? 'value out of range' : '';
      if (problem) {
        return {
          code: 400,
          reason: 'BadRequest',
          message: `cannot convert to []int32: strconv.ParseUint: parsing ${JSON.stringify(p)}: ${problem}`,
        };
      }
      ports.push(Number(p));
    }
  }
  if (values.length === 0) return { code: 400, text: 'query parameter "port" is required' };
  const joined = values.join(',');
  if (ports.some((p) => p === 0)) return { code: 400, text: `port ${JSON.stringify(joined)} must be > 0` };
  return ports;
}

/** The container ports a pod declares (TCP, any container): what answers in the simulated pod. */
function declaredPorts(pod: Entry): Set<number> {
  const spec = (pod.obj as { spec?: { containers?: { ports?: { containerPort?: number; protocol?: string }[] }[] } })
    .spec;
  const out = new Set<number>();
  for (const c of spec?.containers ?? []) {
    for (const p of c.ports ?? [])
      if (typeof p.containerPort === 'number' && (p.protocol ?? 'TCP') === 'TCP') out.add(p.containerPort);
  }
  return out;
}

/**
 * The text a real node sends when nothing listens on the port: the kubelet's wrapping of the container runtime's
 * dial error. Written from what kubelets with containerd send; the sandbox id and network namespace are made up
 * from the pod's uid.
 */
export function refusedText(pod: Entry, port: number): string {
  const uid = String((pod.obj.metadata as { uid?: string }).uid ?? pod.key);
  const sandbox = createHash('sha256').update(uid).digest('hex');
  const netns = `cni-${sandbox.slice(0, 8)}-${sandbox.slice(8, 12)}-${sandbox.slice(12, 16)}-${sandbox.slice(16, 20)}-${sandbox.slice(20, 32)}`;
  return (
    `error forwarding port ${port} to pod ${sandbox}, uid : failed to execute portforward in network namespace ` +
    `"/var/run/netns/${netns}": failed to connect to localhost:${port} inside namespace "${sandbox}", IPv4: dial tcp4 ` +
    `127.0.0.1:${port}: connect: connection refused IPv6 dial tcp6 [::1]:${port}: connect: connection refused `
  );
}

function send(f: Forwarded, channel: number, payload: Buffer): void {
  if (f.ws.readyState !== f.ws.OPEN) return;
  if (f.protocol.includes('base64')) {
    f.ws.send(String.fromCharCode(48 + channel) + payload.toString('base64'));
  } else {
    f.ws.send(Buffer.concat([Buffer.from([channel]), payload]), { binary: true });
  }
}

/** A client message as channel and payload; undefined for an empty message. */
function decode(f: Forwarded, data: RawData, isBinary: boolean): { channel: number; payload: Buffer } | undefined {
  const raw = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
  if (raw.length === 0) return undefined;
  if (f.protocol.includes('base64') && !isBinary) {
    return { channel: raw[0] - 48, payload: Buffer.from(raw.subarray(1).toString('latin1'), 'base64') };
  }
  return { channel: raw[0], payload: raw.subarray(1) };
}

/** The pod side of one port ends its connection; the websocket closes when no port is left open. */
function closePort(f: Forwarded, side: PortSide): void {
  side.open = false;
  if (f.ports.every((p) => !p.open) && f.ws.readyState === f.ws.OPEN) f.ws.close(1000);
}

function run(request: UpgradeRequest, ports: number[], ws: WebSocket, protocol: string): void {
  const listening = declaredPorts(request.pod);
  const f: Forwarded = {
    id: nextId++,
    cluster: request.cluster,
    namespace: request.namespace,
    pod: request.pod.name,
    protocol,
    ports: ports.map((port) => ({ port, listening: listening.has(port), open: true, received: 0 })),
    ws,
  };
  open.set(f.id, f);
  ws.on('close', () => open.delete(f.id));
  ws.on('error', () => ws.terminate());
  f.ports.forEach((side, i) => {
    const number = Buffer.alloc(2);
    number.writeUInt16LE(side.port);
    send(f, 2 * i, number);
    send(f, 2 * i + 1, number);
  });
  f.ports.forEach((side, i) => {
    if (side.listening) return;
    send(f, 2 * i + 1, Buffer.from(refusedText(request.pod, side.port), 'utf8'));
    closePort(f, side);
  });
  ws.on('message', (data: RawData, isBinary: boolean) => {
    const message = decode(f, data, isBinary);
    // Messages on error channels or unknown channels are dropped, as the kubelet drops them.
    if (!message || message.channel % 2 !== 0) return;
    const side = f.ports[message.channel / 2];
    if (!side?.open || message.payload.length === 0) return;
    side.received += message.payload.length;
    send(f, message.channel, message.payload);
  });
}

upgradeHandlers['portforward'] = (request) => {
  const ports = parsePorts(request.query);
  if (!Array.isArray(ports)) return ports;
  return { protocols: PORTFORWARD_PROTOCOLS, run: (ws, protocol) => run(request, ports, ws, protocol) };
};

/** The open port-forward websockets of a cluster, optionally of one namespace or pod. */
export function forwardsOf(cluster: string, namespace?: string, pod?: string): unknown[] {
  return [...open.values()]
    .filter(
      (f) =>
        f.cluster === cluster &&
        (namespace === undefined || f.namespace === namespace) &&
        (pod === undefined || f.pod === pod),
    )
    .map((f) => ({
      id: f.id,
      namespace: f.namespace,
      pod: f.pod,
      protocol: f.protocol,
      ports: f.ports.map((p) => ({ ...p })),
    }));
}

export type Steering = 'send' | 'close' | 'error' | 'cut';

/**
 * Makes the pod side of an open connection act: `send` bytes on a port's data channel ({"data"} as text or
 * {"base64"}), `close` a port's connection, send an `error` text ({"message"}) on a port's error channel, or `cut`
 * the websocket without a close frame. `port` picks the port (default: the first). False when the connection or
 * the port is not open.
 */
export function steer(
  cluster: string,
  id: number,
  what: Steering,
  body: { port?: number; data?: string; base64?: string; message?: string },
): boolean {
  const f = open.get(id);
  if (!f || f.cluster !== cluster) return false;
  if (what === 'cut') {
    f.ws.terminate();
    return true;
  }
  const index = body.port === undefined ? 0 : f.ports.findIndex((p) => p.port === body.port);
  const side = f.ports[index];
  if (!side?.open) return false;
  if (what === 'send')
    send(
      f,
      2 * index,
      body.base64 !== undefined ? Buffer.from(body.base64, 'base64') : Buffer.from(body.data ?? '', 'utf8'),
    );
  if (what === 'error') send(f, 2 * index + 1, Buffer.from(body.message ?? '', 'utf8'));
  if (what === 'close') closePort(f, side);
  return true;
}
