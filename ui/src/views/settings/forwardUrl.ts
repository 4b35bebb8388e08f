import type { ForwardRecord } from '../../bridge/types';

// Ports that speak TLS by convention open with https.
export function forwardUrl(record: ForwardRecord): string {
  const scheme = record.remotePort === 443 || record.remotePort === 8443 ? 'https' : 'http';
  return `${scheme}://localhost:${record.localPort}`;
}
