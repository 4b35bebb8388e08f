// Validation of objects written through the API, with the server's 422 texts for the checks it makes here:
// object names (lowercase RFC 1123 subdomains), ConfigMap / Secret keys and the replica count of workloads.

import type { StatusInit } from './status.js';
import type { KObject } from './store.js';

interface Cause {
  field: string;
  message: string;
}

const SUBDOMAIN = /^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$/;
const CONFIG_KEY = /^[-._a-zA-Z0-9]+$/;
const SCALED_KINDS = new Set(['Deployment', 'ReplicaSet', 'StatefulSet', 'ReplicationController']);

export function invalidCauses(kind: string, obj: KObject): Cause[] {
  const causes: Cause[] = [];
  const name = obj.metadata?.name;
  if (typeof name === 'string' && (!SUBDOMAIN.test(name) || name.length > 253)) {
    causes.push({
      field: 'metadata.name',
      message: `Invalid value: ${JSON.stringify(name)}: a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or '.', and must start and end with an alphanumeric character (e.g. 'example.com', regex used for validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')`,
    });
  }
  if (kind === 'ConfigMap' || kind === 'Secret') {
    for (const member of ['data', 'binaryData', 'stringData']) {
      for (const key of Object.keys(obj[member] ?? {})) {
        if (!CONFIG_KEY.test(key)) {
          causes.push({
            field: `${member}[${key}]`,
            message: `Invalid value: ${JSON.stringify(key)}: a valid config key must consist of alphanumeric characters, '-', '_' or '.' (e.g. 'key.name',  or 'KEY_NAME',  or 'key-name', regex used for validation is '[-._a-zA-Z0-9]+')`,
          });
        }
      }
    }
  }
  const replicas = obj.spec?.replicas;
  if (SCALED_KINDS.has(kind) && typeof replicas === 'number' && replicas < 0) {
    causes.push({ field: 'spec.replicas', message: `Invalid value: ${replicas}: must be greater than or equal to 0` });
  }
  return causes;
}

export function invalidStatus(kind: string, group: string, name: string, causes: Cause[]): StatusInit {
  const qualified = group ? `${kind}.${group}` : kind;
  const texts = causes.map((c) => `${c.field}: ${c.message}`);
  const details: Record<string, unknown> = { name };
  if (group) details.group = group;
  details.kind = kind;
  details.causes = causes.map((c) => ({ reason: 'FieldValueInvalid', message: c.message, field: c.field }));
  return {
    code: 422,
    reason: 'Invalid',
    message: `${qualified} ${JSON.stringify(name)} is invalid: ${texts.length === 1 ? texts[0] : `[${texts.join(', ')}]`}`,
    details,
  };
}
