// Updates in the real window against an update service on 127.0.0.1 (HTTPS with a certificate made here, and a
// minisign key pair made here): the banner offers a newer version, a bad signature shows its text and leaves the
// program as it was, and a good one replaces a copy of the program in a temporary folder and starts the new one.
// Screenshots of the banner and the settings row in both themes go under build/test-logs/screens/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { App, binary } from './harness.mjs';
import { inBothThemes, store } from './screens.mjs';

const platform = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch}`;

// A minisign key pair of this run.
function makeSigningKey() {
  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    publicKey: Buffer.from(keyFile).toString('base64'),
    // The signature file of `content` (over its BLAKE2b-512 hash, as minisign signs by default).
    sign(content) {
      const hash = createHash('blake2b512').update(content).digest();
      const signature = sign(null, hash, privateKey);
      const comment = 'timestamp:1765000000\tfile:quillmarsh';
      const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
      return `untrusted comment: signature from a test key\n${Buffer.concat([
        Buffer.from('ED'),
        keyId,
        signature,
      ]).toString('base64')}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
    },
  };
}

// An HTTPS server whose files the test sets; its certificate is self-signed for 127.0.0.1.
async function startUpdateService(folder) {
  const key = join(folder, 'service-key.pem');
  const cert = join(folder, 'service-cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-days',
      '2',
      '-subj',
      '/CN=quillmarsh-update-test',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  const files = new Map();
  const requested = [];
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    requested.push(request.url);
    const body = files.get(request.url);
    if (body === undefined) return response.writeHead(404).end('not found');
    response.writeHead(200, { 'Content-Length': body.length }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  return {
    port: server.address().port,
    certificate: cert,
    requested,
    publish(version, program, signature) {
      files.set(`/files/quillmarsh-${version}`, program);
      files.set(
        '/updates/latest.json',
        Buffer.from(
          JSON.stringify({
            version,
            notes: 'Faster tables',
            date: '2026-12-01T00:00:00Z',
            platforms: { [platform]: { url: `${base}/files/quillmarsh-${version}`, signature } },
          }),
        ),
      );
    },
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

// The processes that run with `home` as their home folder: the programs this file started and their web processes
// (those of a program that restarted itself are no longer below the driver, which the harness ends).
function processesWithHome(home) {
  const marker = `\0HOME=${home}\0`;
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        return `\0${readFileSync(`/proc/${pid}/environ`, 'latin1')}`.includes(marker);
      } catch {
        return false;
      }
    })
    .map(Number);
}

const located = (app, css, ms = 5_000) => app.driver.wait(until.elementLocated(By.css(css)), ms, `nothing at ${css}`);
const button = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));

describe('updates', () => {
  let folder;
  let service;
  let signing;
  let program;
  let app;
  const original = readFileSync(binary);
  // A new program that only proves it was started, and with which arguments.
  const started = () => join(folder, 'started');
  const newProgram = () => Buffer.from(`#!/bin/sh\necho "$@" > '${started()}'\n`);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'qm-e2e-update-'));
    service = await startUpdateService(folder);
    signing = makeSigningKey();
    program = join(folder, 'bin', 'quillmarsh');
    mkdirSync(join(folder, 'bin'));
    mkdirSync(join(folder, 'home'));
    copyFileSync(binary, program);
    execFileSync('chmod', ['0755', program]);
  });
  after(async () => {
    await service?.stop();
    await app?.close();
    for (const pid of folder ? processesWithHome(join(folder, 'home')) : []) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    if (folder) rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  });

  // The home folder is this file's, so that what a restarted program leaves there goes with the folder.
  const startApp = () =>
    new App({
      program,
      home: join(folder, 'home'),
      env: {
        QM_TEST_UPDATE_PORT: String(service.port),
        QM_TEST_UPDATE_PUBKEY: signing.publicKey,
        SSL_CERT_FILE: service.certificate,
      },
    }).start();

  it('offers a newer version; a bad signature shows its text and leaves the program untouched', async () => {
    service.publish('0.2.4', newProgram(), signing.sign(Buffer.from('some other program')));
    app = await startApp();
    // The first check runs 10 s after start.
    const banner = await located(app, '.update-banner', 25_000);
    // It slides in: its text counts once it is drawn.
    await app.driver.wait(until.elementTextMatches(banner, /Quillmarsh 0\.2\.4 is available/), 5_000);
    await inBothThemes(app, 'update-banner');

    await store(app, `store.getState().set({ settingsOpen: true });`);
    await located(app, '.dialog.settings');
    const row = await located(app, '.set-group .set-row');
    assert.equal(await row.findElement(By.css('.set-title')).getText(), 'Quillmarsh 0.2.3');
    assert.equal(await row.findElement(By.css('.set-desc')).getText(), 'Version 0.2.4 is available.');
    await inBothThemes(app, 'update-settings-row');
    await store(app, `store.getState().set({ settingsOpen: false });`);

    await button(app, 'Update and restart').click();
    const error = await located(app, '.update-banner .error', 15_000);
    assert.equal(await error.getText(), 'the update signature does not match the download');
    assert.ok(service.requested.includes('/files/quillmarsh-0.2.4'), 'the update was downloaded');
    assert.ok(readFileSync(program).equals(original), 'the program was replaced');
    assert.deepEqual(
      execFileSync('ls', ['-A', join(folder, 'bin')])
        .toString()
        .trim()
        .split('\n'),
      ['quillmarsh'],
    );
    await inBothThemes(app, 'update-banner-error');
    await app.close();
    app = undefined;
  });

  it('with a good signature replaces the program and starts the new one with the same arguments', async () => {
    service.publish('0.2.4', newProgram(), signing.sign(newProgram()));
    app = await startApp();
    await located(app, '.update-banner', 25_000);
    await button(app, 'Update and restart').click();
    await app.driver.wait(async () => existsSync(started()), 20_000, 'the new program did not start');
    assert.ok(readFileSync(program).equals(newProgram()), 'the program file holds the new program');
    assert.match(readFileSync(started(), 'utf8'), /--automation/);
    assert.deepEqual(
      execFileSync('ls', ['-A', join(folder, 'bin')])
        .toString()
        .trim()
        .split('\n'),
      ['quillmarsh'],
    );
  });
});
