// A private session bus with a stand-in for the desktop portal (fake_portal.c): the appearance setting, which a test
// changes as a desktop's settings panel does, the file chooser, whose answer a test chooses as a user picks a file,
// and the link opener, which reports every link instead of opening it. The program finds it through
// DBUS_SESSION_BUS_ADDRESS; GTK and GLib use the portal's chooser and opener when GTK_USE_PORTAL is 1.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { binary } from './harness.mjs';

// Hands out a stream's lines in order, each to the first caller waiting for it.
class Lines {
  constructor(stream) {
    this.lines = [];
    this.waiting = [];
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      for (let newline = text.indexOf('\n'); newline >= 0; newline = text.indexOf('\n')) {
        this.lines.push(text.slice(0, newline).trim());
        text = text.slice(newline + 1);
      }
      while (this.lines.length > 0 && this.waiting.length > 0) this.waiting.shift()(this.lines.shift());
    });
  }
  next(ms = 10_000) {
    if (this.lines.length > 0) return Promise.resolve(this.lines.shift());
    return new Promise((resolveLine, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line within ${ms} ms`)), ms);
      this.waiting.push((line) => {
        clearTimeout(timer);
        resolveLine(line);
      });
    });
  }
}

export class DesktopPortal {
  // `scheme`: the colour scheme at start (0 no preference, 1 dark, 2 light).
  async start(scheme) {
    this.dir = mkdtempSync(join(tmpdir(), 'qm-bus-'));
    // A bus that starts no services of its own (no service folders): only the stand-in answers on it.
    const config = join(this.dir, 'bus.conf');
    writeFileSync(
      config,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
      "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
      <busconfig><type>session</type><listen>unix:path=${join(this.dir, 'bus')}</listen>
      <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
      <allow own="*"/></policy></busconfig>`,
    );
    this.bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    this.busExited = new Promise((r) => this.bus.once('exit', r));
    this.address = await new Lines(this.bus.stdout).next();
    this.portal = spawn(join(dirname(binary), 'fake_portal'), [String(scheme)], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: this.address },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.portalExited = new Promise((r) => this.portal.once('exit', r));
    this.output = new Lines(this.portal.stdout);
    assert.equal(await this.output.next(), 'ready');
  }
  // What a program needs to reach this portal.
  get env() {
    return { DBUS_SESSION_BUS_ADDRESS: this.address };
  }
  change(scheme) {
    this.portal.stdin.write(`${scheme}\n`);
  }
  // The next file chooser answers with `path`, or is cancelled when `path` is null.
  choose(path) {
    this.portal.stdin.write(path === null ? 'cancel\n' : `choose ${path}\n`);
  }
  // The portal's next report: "chooser TITLE" or "open URI".
  nextReport(ms) {
    return this.output.next(ms);
  }
  async stop() {
    if (this.portal) {
      this.portal.stdin.end(); // it ends when its input closes
      await this.portalExited;
    }
    if (this.bus?.exitCode === null) {
      this.bus.kill('SIGTERM');
      await this.busExited;
    }
    if (this.dir) rmSync(this.dir, { recursive: true, force: true });
  }
}
