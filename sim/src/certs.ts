// Certificates of the simulated clusters, made with the openssl command: one CA per cluster, a server certificate
// for 127.0.0.1 and localhost, and client certificates whose CN and O name the user and its groups.

import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface KeyPair {
  certFile: string;
  keyFile: string;
  cert: string;
  key: string;
}

function openssl(args: string[]): void {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function newKey(keyFile: string): void {
  openssl(['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-out', keyFile]);
}

function load(certFile: string, keyFile: string): KeyPair {
  return { certFile, keyFile, cert: readFileSync(certFile, 'utf8'), key: readFileSync(keyFile, 'utf8') };
}

export function makeCa(dir: string, name: string): KeyPair {
  const certFile = join(dir, `${name}-ca.crt`);
  const keyFile = join(dir, `${name}-ca.key`);
  newKey(keyFile);
  openssl([
    'req',
    '-x509',
    '-new',
    '-key',
    keyFile,
    '-out',
    certFile,
    '-days',
    '365',
    '-subj',
    `/CN=${name}-ca`,
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign,digitalSignature',
  ]);
  return load(certFile, keyFile);
}

/** A certificate signed by `ca`; `server` true makes it a TLS server certificate for 127.0.0.1 and localhost. */
export function makeSigned(dir: string, ca: KeyPair, fileBase: string, subject: string, server: boolean): KeyPair {
  const certFile = join(dir, `${fileBase}.crt`);
  const keyFile = join(dir, `${fileBase}.key`);
  const csrFile = join(dir, `${fileBase}.csr`);
  const extFile = join(dir, `${fileBase}.ext`);
  newKey(keyFile);
  openssl(['req', '-new', '-key', keyFile, '-out', csrFile, '-subj', subject]);
  const ext = server
    ? 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n'
    : 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=clientAuth\n';
  writeFileSync(extFile, ext);
  openssl([
    'x509',
    '-req',
    '-in',
    csrFile,
    '-CA',
    ca.certFile,
    '-CAkey',
    ca.keyFile,
    '-CAcreateserial',
    '-out',
    certFile,
    '-days',
    '365',
    '-extfile',
    extFile,
  ]);
  return load(certFile, keyFile);
}
