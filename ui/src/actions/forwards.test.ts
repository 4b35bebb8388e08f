import { describe, expect, it } from 'vitest';
import type { ForwardRecord } from '../bridge/types';
import { findForward, forwardUrl } from './forwards';

const record = (fields: Partial<ForwardRecord>): ForwardRecord => ({
  id: 1,
  context: 'dev',
  namespace: 'default',
  target: 'pod/web-0',
  remotePort: 8080,
  localPort: 40001,
  ...fields,
});

describe('forwardUrl', () => {
  it.each([
    { remotePort: 8443, url: 'https://localhost:40001' },
    { remotePort: 443, url: 'https://localhost:40001' },
    { remotePort: 8080, url: 'http://localhost:40001' },
    { remotePort: 80, url: 'http://localhost:40001' },
  ])('remote port $remotePort opens $url', ({ remotePort, url }) => {
    expect(forwardUrl(record({ remotePort }))).toBe(url);
  });
});

describe('findForward', () => {
  const forwards = [
    record({ id: 1, namespace: 'a', localPort: 40001 }),
    record({ id: 2, namespace: 'b', localPort: 40002 }),
    record({ id: 3, target: 'service/web-0', remotePort: 80, localPort: 40003 }),
  ];
  const key = { context: 'dev', namespace: 'a', kind: 'Pod', name: 'web-0', port: 8080 };
  it.each([
    { description: 'the same pod and port in two namespaces are apart', key, id: 1 },
    { description: 'the other namespace', key: { ...key, namespace: 'b' }, id: 2 },
    {
      description: 'services by their own target',
      key: { ...key, namespace: 'default', kind: 'Service', port: 80 },
      id: 3,
    },
    { description: 'another context', key: { ...key, context: 'prod' }, id: undefined },
    { description: 'another remote port', key: { ...key, port: 8081 }, id: undefined },
    {
      description: 'a pod is not the service of the same name',
      key: { ...key, namespace: 'default', port: 80 },
      id: undefined,
    },
  ])('$description', ({ key: wanted, id }) => {
    expect(findForward(forwards, wanted)?.id).toBe(id);
  });
});
