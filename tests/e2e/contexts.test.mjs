// The page reads the contexts of the simulator's clusters through the bridge and the core.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { App, startSimulator } from './harness.mjs';

describe('contexts', () => {
  let simulator;
  let app;
  before(async () => {
    simulator = await startSimulator(['--clusters', '2', '--names', 'alpha,beta', '--scenario', 'empty']);
    app = await new App({ env: { KUBECONFIG: simulator.kubeconfig } }).start();
  });
  after(async () => {
    await app?.close();
    await simulator?.stop();
  });

  it('the page lists the simulator contexts', async () => {
    const list = await app.driver.wait(until.elementLocated(By.css('ul[aria-label="contexts"]')), 15_000);
    const items = await list.findElements(By.css('li[data-context]'));
    const names = await Promise.all(items.map((item) => item.getAttribute('data-context')));
    const expected = simulator.contexts.map((context) => context.name);
    assert.deepEqual([...names].sort(), [...expected].sort());
  });
});
