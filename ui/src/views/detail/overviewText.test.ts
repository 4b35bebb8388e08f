import { describe, expect, it } from 'vitest';
import {
  containerPortLabel,
  cutLongValue,
  replicasLine,
  resourcesLine,
  selectorLine,
  servicePortView,
} from './overviewText';

describe('cutLongValue', () => {
  it.each([
    { description: '401 characters', text: 'a'.repeat(401), shown: `${'a'.repeat(400)}…` },
    { description: 'exactly 400', text: 'b'.repeat(400), shown: 'b'.repeat(400) },
    { description: 'short', text: 'x', shown: 'x' },
    { description: 'empty', text: '', shown: '' },
    // 400 emoji are 800 code units: whole characters are counted, and none is cut in half.
    { description: '400 characters outside the basic plane', text: '😀'.repeat(400), shown: '😀'.repeat(400) },
    { description: '401 characters outside the basic plane', text: '😀'.repeat(401), shown: `${'😀'.repeat(400)}…` },
  ])('$description', ({ text, shown }) => {
    expect(cutLongValue(text)).toBe(shown);
  });
});

describe('servicePortView', () => {
  it.each([
    { description: 'same target port', port: { port: 80, targetPort: 80 }, view: { label: '80' } },
    {
      description: 'named target port',
      port: { port: 80, targetPort: 'http' },
      view: { label: '80', target: 'pod http' },
    },
    {
      description: 'named service port, other number',
      port: { name: 'web', port: 443, targetPort: 8443 },
      view: { label: 'web: 443', target: 'pod 8443' },
    },
    { description: 'no target port', port: { name: 'dns', port: 53 }, view: { label: 'dns: 53' } },
    {
      description: 'target given as the same number in text',
      port: { port: 80, targetPort: '80' },
      view: { label: '80' },
    },
  ])('$description', ({ port, view }) => {
    expect(servicePortView(port)).toEqual(view);
  });
});

describe('container texts', () => {
  it.each([
    [{ containerPort: 8080 }, '8080/TCP'],
    [{ name: 'http', containerPort: 8080, protocol: 'TCP' }, 'http:8080/TCP'],
    [{ name: 'dns', containerPort: 53, protocol: 'UDP' }, 'dns:53/UDP'],
  ])('port %j reads %s', (port, label) => {
    expect(containerPortLabel(port)).toBe(label);
  });

  it.each([
    {
      resources: { requests: { cpu: '100m', memory: '64Mi' }, limits: { memory: '128Mi' } },
      line: 'requests: cpu 100m, memory 64Mi  limits: memory 128Mi',
    },
    { resources: { limits: { cpu: '1' } }, line: 'limits: cpu 1' },
    { resources: { requests: { cpu: '250m' } }, line: 'requests: cpu 250m' },
    { resources: {}, line: undefined },
    { resources: undefined, line: undefined },
  ])('resources $resources', ({ resources, line }) => {
    expect(resourcesLine({ name: 'c', resources })).toBe(line);
  });

  it('replicas and selectors only when present', () => {
    expect(replicasLine({ spec: { replicas: 3 }, status: { readyReplicas: 2 } })).toBe('Replicas: 2 ready / 3 desired');
    expect(replicasLine({ spec: { replicas: 3 }, status: {} })).toBe('Replicas: 0 ready / 3 desired');
    expect(replicasLine({ spec: {} })).toBeUndefined();
    expect(selectorLine({ spec: { selector: { app: 'web', tier: 'fe' } } })).toBe('Selector: app=web, tier=fe');
    expect(selectorLine({ spec: {} })).toBeUndefined();
  });
});
