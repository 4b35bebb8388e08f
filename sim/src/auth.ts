// Who a request comes from (bearer token, basic auth, client certificate or nobody) and what that user may do.

import type { IncomingMessage } from 'node:http';
import type { TLSSocket } from 'node:tls';
import { randomBytes, timingSafeEqual } from 'node:crypto';

export interface User {
  name: string;
  groups: string[];
}

export interface Rule {
  verbs: string[];
  groups: string[]; // API groups; '*' for all
  resources: string[]; // '*' for all; "pods/log" for a subresource
  namespaces?: string[]; // absent: every namespace and the cluster scope
}

export interface Credentials {
  adminToken: string;
  restrictedToken: string;
  basicUser: string;
  basicPassword: string;
}

export const ANONYMOUS: User = { name: 'system:anonymous', groups: ['system:unauthenticated'] };
export const RESTRICTED_NAMESPACE = 'team-a';
const RESTRICTED: User = {
  name: `system:serviceaccount:${RESTRICTED_NAMESPACE}:pod-lister`,
  groups: ['system:serviceaccounts', `system:serviceaccounts:${RESTRICTED_NAMESPACE}`, 'system:authenticated'],
};

export function newCredentials(): Credentials {
  const secret = () => randomBytes(24).toString('base64url');
  return { adminToken: secret(), restrictedToken: secret(), basicUser: 'basic-admin', basicPassword: secret() };
}

function same(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

/** The user of a request; undefined means the credentials it sent are invalid (401). */
export function authenticate(req: IncomingMessage, creds: Credentials): User | undefined {
  const header = req.headers.authorization;
  if (header !== undefined) {
    const [scheme, ...rest] = header.trim().split(/\s+/);
    const value = rest.join(' ');
    if (scheme.toLowerCase() === 'bearer') {
      if (same(value, creds.adminToken)) return { name: 'admin', groups: ['system:masters', 'system:authenticated'] };
      if (same(value, creds.restrictedToken)) return RESTRICTED;
      return undefined;
    }
    if (scheme.toLowerCase() === 'basic') {
      const decoded = Buffer.from(value, 'base64').toString('utf8');
      const colon = decoded.indexOf(':');
      if (
        colon > 0 &&
        same(decoded.slice(0, colon), creds.basicUser) &&
        same(decoded.slice(colon + 1), creds.basicPassword)
      ) {
        return { name: creds.basicUser, groups: ['system:masters', 'system:authenticated'] };
      }
      return undefined;
    }
    return undefined;
  }
  const socket = req.socket as TLSSocket;
  if (socket.authorized) {
    const cert = socket.getPeerCertificate();
    const cn = cert?.subject?.CN;
    if (typeof cn === 'string' && cn !== '') {
      const o = cert.subject.O;
      const orgs = o === undefined ? [] : Array.isArray(o) ? o : [o];
      return { name: cn, groups: [...orgs, 'system:authenticated'] };
    }
  }
  return ANONYMOUS;
}

export interface ResourceAttributes {
  verb: string;
  group: string;
  resource: string; // plural, or "plural/subresource"
  namespace: string; // '' for cluster scope
  name: string;
}

/** Rules by user name; users in system:masters may do everything. */
export class Permissions {
  private readonly custom = new Map<string, Rule[]>();

  /** The restricted user's watch right follows `restrictedWatch` at each request unless its rules were replaced. */
  constructor(private readonly restrictedWatch: () => boolean) {}

  setRules(user: string, rules: Rule[]): void {
    this.custom.set(user, rules);
  }

  rulesOf(user: User): Rule[] {
    const custom = this.custom.get(user.name);
    if (custom) return custom;
    if (user.name === RESTRICTED.name) {
      return [
        {
          verbs: this.restrictedWatch() ? ['list', 'watch'] : ['list'],
          groups: [''],
          resources: ['pods'],
          namespaces: [RESTRICTED_NAMESPACE],
        },
      ];
    }
    return [];
  }

  allowsResource(user: User, a: ResourceAttributes): boolean {
    if (user.groups.includes('system:masters')) return true;
    return this.rulesOf(user).some(
      (r) =>
        (r.verbs.includes(a.verb) || r.verbs.includes('*')) &&
        (r.groups.includes(a.group) || r.groups.includes('*')) &&
        (r.resources.includes(a.resource) || r.resources.includes('*')) &&
        (r.namespaces === undefined || (a.namespace !== '' && r.namespaces.includes(a.namespace))),
    );
  }

  /** Discovery and version documents: every authenticated user; anonymous users only the public health texts. */
  allowsPath(user: User, path: string): boolean {
    if (user.groups.includes('system:masters') || user.groups.includes('system:authenticated')) return true;
    return ['/version', '/healthz', '/livez', '/readyz'].includes(path);
  }
}

export function forbiddenMessage(
  user: User,
  a: ResourceAttributes,
): { message: string; details: Record<string, unknown> } {
  const subject = a.group ? `${a.resource.split('/')[0]}.${a.group}` : a.resource.split('/')[0];
  const what = a.name ? `${subject} "${a.name}"` : subject;
  const scope = a.namespace ? `in the namespace "${a.namespace}"` : 'at the cluster scope';
  const details: Record<string, unknown> = {};
  if (a.name) details.name = a.name;
  if (a.group) details.group = a.group;
  details.kind = a.resource.split('/')[0];
  return {
    message: `${what} is forbidden: User "${user.name}" cannot ${a.verb} resource "${a.resource}" in API group "${a.group}" ${scope}`,
    details,
  };
}
