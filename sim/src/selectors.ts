// Label and field selectors with the server's syntax and error texts.

import type { KObject } from './store.js';

export class SelectorError extends Error {}

type Op = 'exists' | '!exists' | '=' | '!=' | 'in' | 'notin' | '<' | '>';

interface Requirement {
  key: string;
  op: Op;
  values: string[];
}

export type Matcher = (obj: KObject) => boolean;

// ---- label selectors ----

type Tok = { kind: 'id' | 'op' | 'eos'; text: string };

function lexLabels(input: string): Tok[] {
  const tokens: Tok[] = [];
  let i = 0;
  const special = ' \t\n,()=!<>';
  while (i < input.length) {
    const c = input[i];
    if (c === ' ' || c === '\t' || c === '\n') {
      i++;
    } else if (c === '=' && input[i + 1] === '=') {
      tokens.push({ kind: 'op', text: '==' });
      i += 2;
    } else if (c === '!' && input[i + 1] === '=') {
      tokens.push({ kind: 'op', text: '!=' });
      i += 2;
    } else if ('=!(),<>'.includes(c)) {
      tokens.push({ kind: 'op', text: c });
      i++;
    } else {
      let j = i;
      while (j < input.length && !special.includes(input[j])) j++;
      const text = input.slice(i, j);
      tokens.push({ kind: text === 'in' || text === 'notin' ? 'op' : 'id', text });
      i = j;
    }
  }
  tokens.push({ kind: 'eos', text: '' });
  return tokens;
}

export function parseLabelSelector(input: string): Matcher {
  const requirements = parseLabelRequirements(input);
  return (obj) => {
    const labels: Record<string, string> = obj?.metadata?.labels ?? {};
    return requirements.every((r) => matches(r, labels));
  };
}

function parseLabelRequirements(input: string): Requirement[] {
  const tokens = lexLabels(input);
  let pos = 0;
  const peek = () => tokens[pos];
  const next = () => tokens[pos++];
  const fail = (found: string, expected: string) => {
    throw new SelectorError(`unable to parse requirement: found '${found}', expected: ${expected}`);
  };
  const requirements: Requirement[] = [];
  if (peek().kind === 'eos') return requirements;
  for (;;) {
    let tok = next();
    let negated = false;
    if (tok.text === '!' && tok.kind === 'op') {
      negated = true;
      tok = next();
    }
    if (tok.kind !== 'id') fail(tok.text, "!, identifier, or 'end of string'");
    const key = tok.text;
    validateKey(key);
    const after = peek();
    if (negated || after.kind === 'eos' || after.text === ',') {
      if (negated && !(after.kind === 'eos' || after.text === ',')) fail(after.text, "',' or 'end of string'");
      requirements.push({ key, op: negated ? '!exists' : 'exists', values: [] });
    } else {
      const opTok = next();
      const ops: Record<string, Op> = { '=': '=', '==': '=', '!=': '!=', in: 'in', notin: 'notin', '<': '<', '>': '>' };
      const op = opTok.kind === 'op' ? ops[opTok.text] : undefined;
      if (!op) fail(opTok.text, '[!= < = == > in notin]');
      if (op === 'in' || op === 'notin') {
        const open = next();
        if (open.text !== '(') fail(open.text, "'('");
        const values: string[] = [];
        for (;;) {
          const t = next();
          if (t.kind === 'id') {
            values.push(t.text);
            const sep = next();
            if (sep.text === ')') break;
            if (sep.text !== ',') fail(sep.text, "',' or ')'");
          } else if (t.text === ')') {
            break;
          } else if (t.text === ',') {
            values.push('');
          } else {
            fail(t.text, "',', ')' or identifier");
          }
        }
        requirements.push({ key, op: op!, values });
      } else {
        const v = peek();
        let value = '';
        if (v.kind === 'id') value = next().text;
        else if (!(v.kind === 'eos' || v.text === ',')) fail(v.text, 'identifier');
        if ((op === '<' || op === '>') && !/^-?\d+$/.test(value)) {
          throw new SelectorError(
            `unable to parse requirement: for 'Gt', 'Lt' operators, the value must be an integer`,
          );
        }
        requirements.push({ key, op: op!, values: [value] });
      }
    }
    const sep = next();
    if (sep.kind === 'eos') return requirements;
    if (sep.text !== ',') fail(sep.text, "',' or 'end of string'");
  }
}

function validateKey(key: string): void {
  const name = key.includes('/') ? key.slice(key.indexOf('/') + 1) : key;
  if (!/^([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$/.test(name) || name.length > 63) {
    throw new SelectorError(
      `unable to parse requirement: values[0][${key}]: Invalid value: "${key}": name part must consist of alphanumeric characters, '-', '_' or '.', and must start and end with an alphanumeric character (e.g. 'MyName',  or 'my.name',  or '123-abc', regex used for validation is '([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]')`,
    );
  }
}

function matches(r: Requirement, labels: Record<string, string>): boolean {
  const has = Object.prototype.hasOwnProperty.call(labels, r.key);
  const value = labels[r.key];
  switch (r.op) {
    case 'exists':
      return has;
    case '!exists':
      return !has;
    case '=':
      return has && value === r.values[0];
    case '!=':
      return !has || value !== r.values[0];
    case 'in':
      return has && r.values.includes(value);
    case 'notin':
      return !has || !r.values.includes(value);
    case '<':
    case '>': {
      if (!has || !/^-?\d+$/.test(value)) return false;
      const [a, b] = [Number(value), Number(r.values[0])];
      return r.op === '<' ? a < b : a > b;
    }
  }
}

// ---- field selectors ----

const COMMON_FIELDS = ['metadata.name', 'metadata.namespace'];

/** Field labels each resource supports beyond name and namespace, keyed "group/plural". */
const FIELDS: Record<string, Record<string, (o: KObject) => unknown>> = {
  '/pods': {
    'spec.nodeName': (o) => o.spec?.nodeName,
    'spec.restartPolicy': (o) => o.spec?.restartPolicy,
    'spec.schedulerName': (o) => o.spec?.schedulerName,
    'spec.serviceAccountName': (o) => o.spec?.serviceAccountName,
    'spec.hostNetwork': (o) => String(Boolean(o.spec?.hostNetwork)),
    'status.phase': (o) => o.status?.phase,
    'status.podIP': (o) => o.status?.podIP,
    'status.nominatedNodeName': (o) => o.status?.nominatedNodeName,
  },
  '/events': {
    'involvedObject.kind': (o) => o.involvedObject?.kind,
    'involvedObject.namespace': (o) => o.involvedObject?.namespace,
    'involvedObject.name': (o) => o.involvedObject?.name,
    'involvedObject.uid': (o) => o.involvedObject?.uid,
    'involvedObject.apiVersion': (o) => o.involvedObject?.apiVersion,
    'involvedObject.resourceVersion': (o) => o.involvedObject?.resourceVersion,
    'involvedObject.fieldPath': (o) => o.involvedObject?.fieldPath,
    reason: (o) => o.reason,
    reportingComponent: (o) => o.reportingComponent,
    source: (o) => o.source?.component,
    type: (o) => o.type,
  },
  '/nodes': { 'spec.unschedulable': (o) => String(Boolean(o.spec?.unschedulable)) },
  '/namespaces': { 'status.phase': (o) => o.status?.phase },
  '/secrets': { type: (o) => o.type },
  '/replicationcontrollers': { 'status.replicas': (o) => String(o.status?.replicas ?? 0) },
  'apps/replicasets': { 'status.replicas': (o) => String(o.status?.replicas ?? 0) },
  'batch/jobs': { 'status.successful': (o) => String(o.status?.succeeded ?? 0) },
  'certificates.k8s.io/certificatesigningrequests': { 'spec.signerName': (o) => o.spec?.signerName },
};

export function parseFieldSelector(group: string, plural: string, input: string): Matcher {
  const extra = FIELDS[`${group}/${plural}`] ?? {};
  const terms: { get: (o: KObject) => unknown; negate: boolean; value: string }[] = [];
  for (const part of splitTerms(input)) {
    if (part === '') continue;
    const m = /^([^!=]+?)\s*(==|!=|=)\s*(.*)$/.exec(part);
    if (!m) throw new SelectorError(`invalid selector: '${input}'; can't understand '${part}'`);
    const [, field, op, value] = m;
    let get = extra[field];
    if (!get && COMMON_FIELDS.includes(field))
      get = field === 'metadata.name' ? (o) => o.metadata?.name : (o) => o.metadata?.namespace;
    if (!get) throw new SelectorError(`field label not supported: ${field}`);
    terms.push({ get, negate: op === '!=', value: unescapeField(value) });
  }
  return (obj) => terms.every((t) => (String(t.get(obj) ?? '') === t.value) !== t.negate);
}

/** Terms are split at commas that are not escaped with a backslash. */
function splitTerms(input: string): string[] {
  const out: string[] = [];
  let cur = '';
  for (let i = 0; i < input.length; i++) {
    if (input[i] === '\\' && i + 1 < input.length) {
      cur += input[i] + input[i + 1];
      i++;
    } else if (input[i] === ',') {
      out.push(cur);
      cur = '';
    } else cur += input[i];
  }
  out.push(cur);
  return out;
}

function unescapeField(v: string): string {
  return v.replace(/\\(.)/g, '$1');
}

/** The request's labelSelector and fieldSelector as one matcher; undefined when it has neither. Throws on a bad one. */
export function selectorsOf(group: string, plural: string, query: URLSearchParams): Matcher | undefined {
  const ls = query.get('labelSelector');
  const fs = query.get('fieldSelector');
  const label = ls ? parseLabelSelector(ls) : undefined;
  const field = fs ? parseFieldSelector(group, plural, fs) : undefined;
  if (!label) return field;
  if (!field) return label;
  return (obj) => label(obj) && field(obj);
}
