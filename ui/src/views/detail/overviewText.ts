// Texts of the overview built from an object's fields: long values cut, ports, resources and replica counts.
import { at, objectAt, scalarText, textAt, textEntries } from './objectJson';

const longValue = 400;

// Values past 400 characters are cut there (by code points, so no character is split) and marked.
export function cutLongValue(text: string): string {
  if (text.length <= longValue) return text;
  const points = Array.from(text);
  return points.length <= longValue ? text : `${points.slice(0, longValue).join('')}…`;
}

// A container port as its chip reads: "http:8080/TCP", "53/UDP".
export function containerPortLabel(port: unknown): string {
  const name = textAt(port, 'name');
  const number = scalarText(at(port, 'containerPort')) ?? '';
  return `${name ? `${name}:` : ''}${number}/${textAt(port, 'protocol') || 'TCP'}`;
}

export interface ServicePortView {
  label: string;
  // "pod {targetPort}" when the service sends the traffic on to another port than its own.
  target?: string;
}

export function servicePortView(port: unknown): ServicePortView {
  const name = textAt(port, 'name');
  const number = scalarText(at(port, 'port')) ?? '';
  const target = scalarText(at(port, 'targetPort'));
  return {
    label: name ? `${name}: ${number}` : number,
    ...(target !== undefined && target !== number ? { target: `pod ${target}` } : {}),
  };
}

const quantities = (map: unknown) =>
  textEntries(map)
    .map(([resource, quantity]) => `${resource} ${quantity}`)
    .join(', ');

// "requests: cpu 100m, memory 64Mi  limits: memory 128Mi", each half only when declared; none without either.
export function resourcesLine(container: unknown): string | undefined {
  const requests = quantities(objectAt(container, 'resources', 'requests'));
  const limits = quantities(objectAt(container, 'resources', 'limits'));
  const parts = [...(requests ? [`requests: ${requests}`] : []), ...(limits ? [`limits: ${limits}`] : [])];
  return parts.length > 0 ? parts.join('  ') : undefined;
}

export function replicasLine(workload: unknown): string | undefined {
  const desired = scalarText(at(workload, 'spec', 'replicas'));
  if (desired === undefined) return undefined;
  return `Replicas: ${scalarText(at(workload, 'status', 'readyReplicas')) ?? 0} ready / ${desired} desired`;
}

export function selectorLine(service: unknown): string | undefined {
  const pairs = textEntries(objectAt(service, 'spec', 'selector'));
  return pairs.length > 0 ? `Selector: ${pairs.map(([key, value]) => `${key}=${value}`).join(', ')}` : undefined;
}
