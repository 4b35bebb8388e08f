// Small formatting rules shared by the printers: ages, label selectors, container cells.
// Objects arrive as parsed JSON, so every accessor tolerates missing or mistyped members.

// Parsed Kubernetes JSON: printers read it member by member and check types where it matters.
export type K8sObject = Record<string, any>;

export const NONE = '<none>';
export const UNSET = '<unset>';
export const UNKNOWN = '<unknown>';

/** The text of a member, or '' when it is missing or not a string. */
export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The integer of a member, or 0 when it is missing or not a number. */
export function int(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0;
}

export function list(value: unknown): K8sObject[] {
  return Array.isArray(value) ? value : [];
}

export function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** Milliseconds since the epoch of an RFC 3339 time, or undefined when absent or unreadable. */
export function parseTime(value: unknown): number | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? undefined : ms;
}

/**
 * The API server's human-readable duration: seconds up to two minutes, then minutes with seconds
 * under ten minutes, minutes up to three hours, hours with minutes under eight hours, hours up to
 * two days, days with hours under eight days, days up to two years, then years with days.
 */
export function humanDuration(ms: number): string {
  const seconds = Math.trunc(ms / 1000);
  if (seconds < -1) return '<invalid>';
  if (seconds < 0) return '0s';
  if (seconds < 60 * 2) return `${seconds}s`;
  const minutes = Math.trunc(seconds / 60);
  if (minutes < 10) {
    const s = seconds % 60;
    return s === 0 ? `${minutes}m` : `${minutes}m${s}s`;
  }
  if (minutes < 60 * 3) return `${minutes}m`;
  const hours = Math.trunc(minutes / 60);
  if (hours < 8) {
    const m = minutes % 60;
    return m === 0 ? `${hours}h` : `${hours}h${m}m`;
  }
  if (hours < 48) return `${hours}h`;
  if (hours < 24 * 8) {
    const h = hours % 24;
    return h === 0 ? `${Math.trunc(hours / 24)}d` : `${Math.trunc(hours / 24)}d${h}h`;
  }
  if (hours < 24 * 365 * 2) return `${Math.trunc(hours / 24)}d`;
  if (hours < 24 * 365 * 8) {
    const days = Math.trunc(hours / 24);
    const dy = days % 365;
    return dy === 0 ? `${Math.trunc(days / 365)}y` : `${Math.trunc(days / 365)}y${dy}d`;
  }
  return `${Math.trunc(hours / 24 / 365)}y`;
}

/** Age of a timestamp at `now`, "<unknown>" when there is none. */
export function since(timestamp: unknown, now: Date): string {
  const t = parseTime(timestamp);
  return t === undefined ? UNKNOWN : humanDuration(now.getTime() - t);
}

/** `k=v` pairs sorted by key, "" for none. */
export function labelsText(labels: unknown): string {
  const map = record(labels);
  return Object.keys(map)
    .sort()
    .map((k) => `${k}=${text(map[k])}`)
    .join(',');
}

/** A label map as the server prints it: sorted `k=v` pairs or "<none>". */
export function formatLabels(labels: unknown): string {
  return labelsText(labels) || NONE;
}

/**
 * A metav1.LabelSelector as selector text: requirements sorted by key, `k=v` for matchLabels,
 * `k in (a,b)`, `k notin (a,b)`, `k`, `!k` for expressions. Returns undefined for an invalid
 * expression (unknown operator, values where none belong, none where some do).
 */
export function selectorText(selector: unknown): string | undefined {
  const sel = record(selector);
  const reqs: { key: string; text: string }[] = [];
  const matchLabels = record(sel.matchLabels);
  for (const key of Object.keys(matchLabels)) reqs.push({ key, text: `${key}=${text(matchLabels[key])}` });
  for (const expr of list(sel.matchExpressions)) {
    const key = text(expr.key);
    const values = (Array.isArray(expr.values) ? expr.values.map(text) : []).sort();
    switch (expr.operator) {
      case 'In':
      case 'NotIn':
        if (values.length === 0) return undefined;
        reqs.push({ key, text: `${key} ${expr.operator === 'In' ? 'in' : 'notin'} (${values.join(',')})` });
        break;
      case 'Exists':
      case 'DoesNotExist':
        if (values.length > 0) return undefined;
        reqs.push({ key, text: expr.operator === 'Exists' ? key : `!${key}` });
        break;
      default:
        return undefined;
    }
  }
  reqs.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return reqs.map((r) => r.text).join(',');
}

/** Selector text as the wide workload columns print it: "<none>" when empty, "<error>" when invalid. */
export function formatSelector(selector: unknown): string {
  const s = selectorText(selector);
  if (s === undefined) return '<error>';
  return s || NONE;
}

/** Container names and images of a pod spec, each joined with ",". */
export function containerCells(podSpec: unknown): [string, string] {
  const containers = list(record(podSpec).containers);
  return [containers.map((c) => text(c.name)).join(','), containers.map((c) => text(c.image)).join(',')];
}

/** The first element of `conditions` with the given type. */
export function condition(conditions: unknown, type: string): K8sObject | undefined {
  return list(conditions).find((c) => c.type === type);
}

/** Sorted distinct texts. */
export function sortedSet(values: string[]): string[] {
  return [...new Set(values)].sort();
}
