// The real program in its real window, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { totalmem } from 'node:os';
import { after, before, describe, it } from 'node:test';
import { until } from 'selenium-webdriver';
import { App, origin, startApp, startSimulator } from './harness.mjs';

// Waits for the page's securitypolicyviolation event while `action` (page source) runs.
const violationOf = (action) => `
  const violation = new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) =>
      resolve({ directive: e.effectiveDirective, blocked: e.blockedURI }), { once: true });
  });
  let failed = false;
  try { await (async () => { ${action} })(); } catch { failed = true; }
  const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 5000));
  return { violation: await Promise.race([violation, timeout]), failed };`;

describe('the window', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  it('shows our page from our own scheme with the product title', async () => {
    assert.equal(await app.driver.getCurrentUrl(), `${origin}/`);
    assert.equal(await app.driver.getTitle(), 'Quillmarsh');
  });

  // Without a GPU, GL is Mesa's software rasteriser, and WebKit's GPU painting workers would paint through it at a
  // high cost in memory: the program asks for Skia's CPU painting instead. A machine with a render node may have a
  // GPU, where WebKit keeps its own choice; nothing is checked there.
  const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  it(
    'paints the page on the CPU on a machine without a GPU',
    { skip: renderNode && 'this machine has a render node' },
    async () => {
      const [web] = app.webProcessIds();
      const threads = () =>
        readdirSync(`/proc/${web}/task`).map((id) => {
          try {
            return readFileSync(`/proc/${web}/task/${id}/comm`, 'utf8').trim();
          } catch {
            return ''; // ended meanwhile
          }
        });
      await app.driver.wait(async () => threads().includes('SkiaCPUWorker'), 10_000, 'no CPU painting worker');
      assert.deepEqual(
        threads().filter((name) => name.startsWith('SkiaGPU')),
        [],
      );
    },
  );

  // Sized for the whole machine, the page's JavaScript heap lets garbage pile up to gigabytes before a full
  // collection; the web process inherits a smaller size from the program.
  it(
    "sizes the JavaScript heap of the web process for 512 MiB, or the machine's memory where that is less",
    { skip: process.env.JSC_forceRAMSize !== undefined && 'the size is set in the environment of the tests' },
    () => {
      const [web] = app.webProcessIds();
      const environment = readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
      assert.ok(environment.includes(`JSC_forceRAMSize=${Math.min(512 * 2 ** 20, totalmem())}`), 'no heap size');
    },
  );

  it('opens at 1440 x 900 and cannot be made smaller than 960 x 600', async () => {
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1440, 900]);
    await app.driver.manage().window().setRect({ width: 800, height: 500 });
    const small = await app.driver.manage().window().getRect();
    assert.deepEqual([small.width, small.height], [960, 600]);
    await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  });

  const blocked = [
    {
      description: 'a remote script',
      action: `const s = document.createElement('script'); s.src = 'http://127.0.0.1:9/remote.js';
               document.head.append(s);`,
      directive: /^script-src/,
      blocked: 'http://127.0.0.1:9/remote.js',
    },
    {
      description: 'a fetch to another origin',
      action: `await fetch('http://127.0.0.1:9/data');`,
      directive: /^connect-src$/,
      blocked: 'http://127.0.0.1:9/data',
      failed: true,
    },
    {
      description: 'an inline script',
      action: `const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';
               document.head.append(s);`,
      directive: /^script-src/,
      blocked: 'inline',
    },
    {
      description: 'a remote image',
      action: `const i = new Image(); i.src = 'https://127.0.0.1:9/pixel.png'; document.body.append(i);`,
      directive: /^img-src$/,
      blocked: 'https://127.0.0.1:9/pixel.png',
    },
  ];
  for (const c of blocked) {
    it(`the content security policy blocks ${c.description}`, async () => {
      const { value, error } = await app.page(violationOf(c.action));
      assert.equal(error, undefined);
      assert.ok(value.violation, 'no securitypolicyviolation event');
      assert.match(value.violation.directive, c.directive);
      assert.equal(value.violation.blocked, c.blocked);
      if (c.failed) assert.equal(value.failed, true);
    });
  }

  it('serves module scripts as JavaScript, HTML with the policy, and 404 for unknown paths', async () => {
    const { value } = await app.page(`
      const script = document.querySelector('script[type=module]').src;
      const [page, js, missing] = await Promise.all(['/', script, '/assets/missing.js'].map((p) => fetch(p)));
      return {
        page: [page.status, page.headers.get('content-type'), page.headers.get('content-security-policy')],
        js: [js.status, js.headers.get('content-type')],
        missing: missing.status,
      };`);
    assert.equal(value.page[0], 200);
    assert.match(value.page[1], /^text\/html/);
    assert.match(value.page[2], /^default-src 'self'; .*script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.deepEqual([value.js[0], value.js[1].split(';')[0]], [200, 'text/javascript']);
    assert.equal(value.missing, 404);
  });

  it('refuses to navigate away from our origin', async () => {
    await app.page(`location.href = 'http://127.0.0.1:9/elsewhere'; await new Promise((r) => setTimeout(r, 300));`);
    assert.equal(await app.driver.getCurrentUrl(), `${origin}/`);
  });

  it('opens no second window', async () => {
    await app.page(`
      window.open('${origin}/', '_blank');
      const link = document.createElement('a');
      link.href = '${origin}/other'; link.target = '_blank';
      document.body.append(link); link.click(); link.remove();
      await new Promise((r) => setTimeout(r, 300));`);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    assert.equal(await app.driver.getCurrentUrl(), `${origin}/`);
  });

  it('denies permission requests', async () => {
    const { value, error } = await app.page(`return await Notification.requestPermission();`);
    assert.equal(error, undefined);
    assert.equal(value, 'denied');
  });

  const refused = [
    {
      description: 'a plugin command outside the list',
      cmd: 'plugin:window|close',
      error: 'plugin:window|close not allowed',
    },
    { description: 'the message dialog', cmd: 'plugin:dialog|message', error: 'plugin:dialog|message not allowed' },
    { description: 'an unknown plugin', cmd: 'plugin:shell|execute', error: 'plugin:shell|execute not allowed' },
    {
      description: 'open_url with a file URL',
      cmd: 'plugin:opener|open_url',
      args: { url: 'file:///etc/passwd' },
      error: 'not allowed to open file:///etc/passwd',
    },
    {
      description: 'open_url with a named program',
      cmd: 'plugin:opener|open_url',
      args: { url: 'https://example.invalid/', with: 'sh' },
      error: 'opening a url with a named program is not allowed',
    },
    { description: 'an unknown command', cmd: 'List_contexts', error: 'Command List_contexts not found' },
  ];
  for (const c of refused) {
    it(`refuses ${c.description}`, async () => {
      assert.deepEqual(await app.invoke(c.cmd, c.args ?? {}), { error: c.error });
    });
  }

  const allowed = [
    { description: 'the version', cmd: 'plugin:app|version', value: '0.2.3' },
    { description: 'the dark theme', cmd: 'plugin:window|set_theme', args: { value: 'dark' }, value: null },
    { description: 'the system theme again', cmd: 'plugin:window|set_theme', args: { value: null }, value: null },
    { description: 'the update check', cmd: 'plugin:updater|check', value: null },
  ];
  for (const c of allowed) {
    it(`answers ${c.description}`, async () => {
      assert.deepEqual(await app.invoke(c.cmd, c.args ?? {}), { value: c.value });
    });
  }

  it('delivers 10,000 channel messages complete and in order, then the end notice', async () => {
    const { value, error } = await app.page(`
      const ipc = window.__QM_IPC__;
      const notices = [];
      const ended = new Promise((resolve) => {
        const id = ipc.registerCallback((notice) => {
          notices.push(notice);
          if (notice.end) { ipc.unregisterCallback(id); resolve(); }
        });
        ipc.invoke('__e2e_stream', { onEvent: 'qm-channel:' + id, count: 10000, size: 16 });
      });
      await ended;
      let bad = notices.findIndex((n, i) => !n.end && (n.index !== i || n.message.n !== i));
      const last = notices[notices.length - 1];
      return { count: notices.length, bad, last };`);
    assert.equal(error, undefined);
    assert.equal(value.bad, -1, 'a message out of order or with the wrong index');
    assert.equal(value.count, 10001);
    assert.deepEqual(value.last, { index: 10000, end: true });
  });

  it('holds a flooding stream back while the page is behind: little waits for the page, nothing is lost or reordered', async () => {
    const outboxLoad = async () => {
      const { value, error } = await app.invoke('__e2e_outbox_load');
      assert.equal(error, undefined);
      return value;
    };
    await outboxLoad(); // the peak counts from here
    // The worker writes far faster than the page takes messages in, as a followed log with a fast writer does.
    const { value, error } = await app.page(`
      const ipc = window.__QM_IPC__;
      let count = 0, bad = -1;
      await new Promise((resolve) => {
        const id = ipc.registerCallback((notice) => {
          if (notice.end) { ipc.unregisterCallback(id); resolve(); return; }
          if (bad < 0 && (notice.index !== count || notice.message.n !== count)) bad = count;
          count += 1;
        });
        ipc.invoke('__e2e_stream', { onEvent: 'qm-channel:' + id, count: 100000, size: 200 });
      });
      return { count, bad };`);
    assert.equal(error, undefined);
    assert.equal(value.bad, -1, 'a message out of order or with the wrong index');
    assert.equal(value.count, 100000);
    const { peakBytes, channelLimit } = await outboxLoad();
    // About 25 MB went through; at most the channel's limit and the message that crossed it waited at once.
    assert.ok(peakBytes <= channelLimit + 4096, `outbox peak ${peakBytes} bytes, limit ${channelLimit}`);
  });

  it('rejects a channel argument that is not a reference, with the reference format', async () => {
    assert.deepEqual(await app.invoke('__e2e_stream', { onEvent: 'channel-7', count: 1, size: 1 }), {
      error: 'invalid channel value `channel-7`, expected a string in the `qm-channel:ID` format',
    });
  });

  it('refuses an event listener whose event name is not valid', async () => {
    assert.deepEqual(await app.invoke('plugin:event|listen', { event: 'bad name!', handler: 1 }), {
      error: 'invalid event listener',
    });
  });
});

// The core announces changes of the port forwards as the application event "forwards"; a forward started and
// stopped against the simulator raises two.
describe('application events', () => {
  let simulator;
  let app;
  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty']);
    const echo = {
      metadata: { name: 'echo', namespace: 'default' },
      spec: { nodeName: 'node-a', containers: [{ name: 'echo', image: 'echo:1', ports: [{ containerPort: 8080 }] }] },
      status: { phase: 'Running' },
    };
    await simulator.call('POST', `/clusters/${simulator.clusters[0].name}/objects`, { resource: 'pods', object: echo });
    app = await startApp({ simulator });
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it('delivers application events to listeners until they unlisten', async () => {
    // Two listeners hear the start; one leaves, and the other proves that the stop was announced after it left.
    // Events and answers reach the page in the order they were sent, so once the unlisten is answered nothing
    // more can arrive for the listener that left.
    const { value, error } = await app.page(
      `const ipc = window.__QM_IPC__;
       const heard = { leaving: [], staying: [] };
       const listen = (name) => ipc.invoke('plugin:event|listen',
         { event: 'forwards', target: { kind: 'Any' }, handler: ipc.registerCallback((e) => heard[name].push(e)) });
       const until = async (done, what) => {
         for (const end = Date.now() + 10000; !done(); await new Promise((r) => setTimeout(r, 20)))
           if (Date.now() > end) throw new Error('no ' + what + ': ' + JSON.stringify(heard));
       };
       const ids = { leaving: await listen('leaving'), staying: await listen('staying') };
       const forward = await ipc.invoke('portforward_start',
         { context: args.context, namespace: 'default', kind: 'Pod', name: 'echo', port: 8080 });
       await until(() => heard.leaving.length > 0 && heard.staying.length > 0, 'event of the started forward');
       await ipc.invoke('plugin:event|unlisten', { event: 'forwards', eventId: ids.leaving });
       const heardBeforeStop = { leaving: heard.leaving.length, staying: heard.staying.length };
       await ipc.invoke('stream_stop', { id: forward.id });
       await until(() => heard.staying.length > heardBeforeStop.staying, 'event of the stopped forward');
       return { ids, heard, heardBeforeStop };`,
      { context: simulator.clusters[0].name },
    );
    assert.equal(error, undefined, error);
    const { ids, heard, heardBeforeStop } = value;
    assert.equal(typeof ids.leaving, 'number');
    assert.notEqual(ids.leaving, ids.staying);
    for (const name of ['leaving', 'staying']) {
      for (const event of heard[name]) assert.deepEqual(event, { event: 'forwards', id: ids[name], payload: null });
    }
    assert.equal(heard.leaving.length, heardBeforeStop.leaving, 'an event reached a listener after it unlistened');
  });
});

describe('website data', () => {
  it('local storage survives a restart', async () => {
    const first = await startApp();
    try {
      await first.page(`localStorage.setItem('quillmarsh.e2e', 'kept');`);
      await first.stop();
      const second = new App({ home: first.home });
      await second.start();
      try {
        assert.deepEqual(await second.page(`return localStorage.getItem('quillmarsh.e2e');`), { value: 'kept' });
      } finally {
        await second.stop();
      }
    } finally {
      await first.close();
    }
  });
});

describe('a page that goes away', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  const running = async () => (await app.invoke('__e2e_streams_running')).value;

  it('closes the channels of the old page on reload, which stops their streams', async () => {
    const started = await app.page(`
      const ipc = window.__QM_IPC__;
      const id = ipc.registerCallback(() => {});
      await ipc.invoke('__e2e_stream', { onEvent: 'qm-channel:' + id, count: 1e12, size: 16 });`);
    assert.equal(started.error, undefined);
    assert.equal(await running(), 1);
    await app.driver.navigate().refresh();
    await app.waitForBridge();
    await app.driver.wait(async () => (await running()) === 0, 10_000, 'the stream kept sending after the reload');
    // The new page is served as before.
    assert.deepEqual(await app.invoke('plugin:app|version'), { value: '0.2.3' });
  });
});

// A followed log that writes nothing and an idle shell never send a message, so they cannot learn from a send that
// their page went: the page's going itself stops them, while a port forward serves every page and stays.
describe('the streams of a page that goes away', () => {
  let simulator;
  let app;
  let cluster;
  let forward;
  before(async () => {
    simulator = await startSimulator(['--scenario', 'empty']);
    cluster = simulator.clusters[0].name;
    const pod = (name, ports) => ({
      metadata: { name, namespace: 'default' },
      spec: { nodeName: 'node-a', containers: [{ name: 'app', image: 'app:1', ports }] },
      status: { phase: 'Running' },
    });
    await simulator.call('POST', `/clusters/${cluster}/objects`, { resource: 'pods', object: pod('quiet', []) });
    await simulator.call('POST', `/clusters/${cluster}/objects`, {
      resource: 'pods',
      object: pod('echo', [{ containerPort: 8080 }]),
    });
    app = await startApp({ simulator });
    forward = await app.invoke('portforward_start', {
      context: cluster,
      namespace: 'default',
      kind: 'Pod',
      name: 'echo',
      port: 8080,
    });
    assert.equal(forward.error, undefined, forward.error);
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  // The simulator's count of the quiet pod's followed logs (appending nothing writes nothing to them).
  const followers = async () =>
    (await simulator.call('POST', `/clusters/${cluster}/logs`, { namespace: 'default', pod: 'quiet', lines: [] }))
      .followers;
  const openShells = async () =>
    (await simulator.call('GET', `/clusters/${cluster}/exec`)).sessions.filter((s) => s.open).length;
  const echoed = (port, text) =>
    new Promise((resolve, reject) => {
      const socket = connect(port, '127.0.0.1', () => socket.write(text));
      let heard = '';
      socket.setTimeout(10_000, () => socket.destroy(new Error('no echo')));
      socket.on('data', (chunk) => {
        heard += chunk;
        if (heard.length >= text.length) {
          socket.end();
          resolve(heard);
        }
      });
      socket.on('error', reject);
    });

  // Polls `done` (asynchronous) until it holds; fails with `what` after `ms`.
  const waitFor = async (done, ms, what) => {
    for (const end = Date.now() + ms; !(await done()); await new Promise((r) => setTimeout(r, 50))) {
      if (Date.now() > end) assert.fail(what);
    }
  };

  const startQuietStreams = async () => {
    const { error } = await app.page(
      `const ipc = window.__QM_IPC__;
       const channel = () => 'qm-channel:' + ipc.registerCallback(() => {});
       await ipc.invoke('logs_start', { context: args.context, namespace: 'default', pod: 'quiet', onEvent: channel() });
       await ipc.invoke('exec_start',
         { context: args.context, namespace: 'default', pod: 'quiet', cols: 80, rows: 24, onEvent: channel() });`,
      { context: cluster },
    );
    assert.equal(error, undefined, error);
    await waitFor(
      async () => (await followers()) === 1 && (await openShells()) === 1,
      10_000,
      'the log is not followed or the shell is not open',
    );
  };

  // The driver ends its session when the web process ends, so the new page is looked at only after a reload, and
  // the end of the web process comes last.
  const cases = [
    {
      description: 'a reload',
      goAway: async () => {
        await app.driver.navigate().refresh();
      },
      newPageSeen: true,
    },
    {
      description: 'the end of its web process',
      goAway: async () => {
        const ids = app.webProcessIds();
        assert.ok(ids.length > 0, 'no web process found');
        for (const id of ids) process.kill(id, 'SIGKILL');
      },
      newPageSeen: false,
    },
  ];
  for (const c of cases) {
    it(`stops its quiet log and idle shell at once after ${c.description}; the port forward goes on`, async () => {
      await startQuietStreams();
      assert.equal(await echoed(forward.value.localPort, 'before'), 'before');
      await c.goAway();
      await waitFor(
        async () => (await followers()) === 0 && (await openShells()) === 0,
        10_000,
        'a stream of the page that went is still running',
      );
      assert.equal(await echoed(forward.value.localPort, 'after'), 'after');
      if (c.newPageSeen) {
        await app.waitForBridge();
        assert.deepEqual(await app.invoke('portforward_list'), { value: [forward.value] });
      }
    });
  }
});

describe('page dialogs', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  // The page's own alert and confirm: confirm waits for the choice and answers it, so `if (confirm(...))` holds
  // only when OK was chosen.
  const cases = [
    {
      description: 'confirm answers true for OK',
      call: `confirm('Delete pod web-1?')`,
      text: 'Delete pod web-1?',
      accept: true,
      value: true,
    },
    {
      description: 'confirm answers false for Cancel',
      call: `confirm('Delete pod web-1?')`,
      text: 'Delete pod web-1?',
      accept: false,
      value: false,
    },
    {
      description: 'alert shows its text and returns nothing',
      call: `alert('Saved.') === undefined`,
      text: 'Saved.',
      accept: true,
      value: true,
    },
  ];
  for (const c of cases) {
    it(c.description, async () => {
      await app.driver.executeScript(`window.__answer = 'none'; setTimeout(() => { window.__answer = ${c.call}; });`);
      await app.driver.wait(until.alertIsPresent(), 10_000, 'no dialog was shown');
      const dialog = await app.driver.switchTo().alert();
      assert.equal(await dialog.getText(), c.text);
      if (c.accept) await dialog.accept();
      else await dialog.dismiss();
      await app.driver.wait(async () => (await app.driver.executeScript('return window.__answer')) !== 'none', 5_000);
      assert.equal(await app.driver.executeScript('return window.__answer'), c.value);
    });
  }
});
