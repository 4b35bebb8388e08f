// Port forwards as the page names them: by context, namespace, target ("pod/web-0", "service/api") and remote port.
import { api } from '../../bridge/api';
import type { ForwardRecord } from '../../bridge/types';

export const forwardTarget = (kind: string, name: string) => `${kind.toLowerCase()}/${name}`;

export interface ForwardKey {
  context: string;
  namespace: string;
  kind: string;
  name: string;
  port: number;
}

// The running forward of that port, wherever it was started; the local port is the core's choice and not compared.
export function findForward(forwards: readonly ForwardRecord[], key: ForwardKey): ForwardRecord | undefined {
  const target = forwardTarget(key.kind, key.name);
  return forwards.find(
    (record) =>
      record.context === key.context &&
      record.namespace === key.namespace &&
      record.target === target &&
      record.remotePort === key.port,
  );
}

// Ports that speak TLS by convention open with https.
export function forwardUrl(record: ForwardRecord): string {
  const scheme = record.remotePort === 443 || record.remotePort === 8443 ? 'https' : 'http';
  return `${scheme}://localhost:${record.localPort}`;
}

// The core raises "forwards" once it has stopped; the list, and every chip, follow from that event.
export const stopForward = (record: ForwardRecord) => api.stopStream(record.id);
