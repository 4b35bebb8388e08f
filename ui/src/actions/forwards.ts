// Port forwards as the page names them (by context, namespace, target ("pod/web-0", "service/api") and remote
// port), and their start and stop.
import { api } from '../bridge/api';
import type { ForwardRecord } from '../bridge/types';
import { ui } from '../store';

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

// Forwards the port to a free local port and says which in a toast, or why not. The forward shows wherever it is
// listed once the list was read again.
export async function startForward({ context, namespace, kind, name, port }: ForwardKey): Promise<void> {
  try {
    const record = await api.portForward({ context, namespace, kind, name, port });
    await ui().loadForwards();
    ui().toast(`Forwarding localhost:${record.localPort} → ${name}:${port}`, 'success');
  } catch (error) {
    ui().toastError(error);
  }
}

// The core raises "forwards" once it has stopped; the list, and every chip, follow from that event.
export const stopForward = (record: ForwardRecord) => api.stopStream(record.id);
