// Screenshots of the page for a person to look at, under build/test-logs/screens/, and the page's theme switches.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const screens = join(process.env.QM_BUILD_DIR ?? join(root, 'build'), 'test-logs/screens');
export const darkBg = '#0b0e15';
export const lightBg = '#fff';

export async function screenshot(app, name) {
  // Two animation frames, so that what was just changed is painted.
  await app.page('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  mkdirSync(screens, { recursive: true });
  writeFileSync(join(screens, name), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
}

export const store = (app, body) => app.page(`const store = window.__qmStore; ${body}`);

const rootBg = async (app) =>
  (await app.page(`return getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();`)).value;

export const waitForBg = (app, bg, what) =>
  app.driver.wait(async () => (await rootBg(app)) === bg, 10_000, `${what}: the page did not turn ${bg}`);

// The page as it stands, once in each theme: NAME-dark.png, then NAME-light.png (the page is left light).
export async function inBothThemes(app, name) {
  await store(app, `store.getState().set({ theme: 'dark' });`);
  await waitForBg(app, darkBg, `${name} in the dark theme`);
  await screenshot(app, `${name}-dark.png`);
  await store(app, `store.getState().set({ theme: 'light' });`);
  await waitForBg(app, lightBg, `${name} in the light theme`);
  await screenshot(app, `${name}-light.png`);
}
