import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../bridge/fakeBridge';
import { applyTheme, isDark, onThemeChange } from './theme';

// A system colour-scheme query whose answer and changes the test controls.
function systemPrefersDark(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query as unknown as MediaQueryList);
  return {
    change(next: boolean) {
      dark = next;
      listeners.forEach((listener) => listener());
    },
    listeners,
  };
}

let bridge: FakeBridge;
const original = window.matchMedia;
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer = (call) => call.resolve(null);
});
afterEach(() => {
  delete window.__QM_IPC__;
  document.documentElement.removeAttribute('data-theme');
  window.matchMedia = original;
});

describe('applyTheme', () => {
  it.each([
    { theme: 'auto', attribute: null, value: null },
    { theme: 'light', attribute: 'light', value: 'light' },
    { theme: 'dark', attribute: 'dark', value: 'dark' },
  ] as const)('$theme sets the attribute to $attribute and the window to $value', ({ theme, attribute, value }) => {
    document.documentElement.setAttribute('data-theme', 'dark');
    const changed = vi.fn();
    window.addEventListener('themechange', changed);
    applyTheme(theme);
    window.removeEventListener('themechange', changed);
    expect(document.documentElement.getAttribute('data-theme')).toBe(attribute);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([['plugin:window|set_theme', { label: 'main', value }]]);
    expect(changed).toHaveBeenCalledOnce();
  });

  it('a refused window call still changes the page', async () => {
    bridge.answer = (call) => call.reject('plugin:window|set_theme not allowed');
    applyTheme('light');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('isDark', () => {
  it.each([
    { attribute: 'light', systemDark: true, dark: false },
    { attribute: 'dark', systemDark: false, dark: true },
    { attribute: null, systemDark: true, dark: true },
    { attribute: null, systemDark: false, dark: false },
  ])(
    'attribute $attribute on a system that prefers dark: $systemDark gives $dark',
    ({ attribute, systemDark, dark }) => {
      systemPrefersDark(systemDark);
      if (attribute) document.documentElement.setAttribute('data-theme', attribute);
      expect(isDark()).toBe(dark);
    },
  );

  it('is dark when the system query is not available', () => {
    // @ts-expect-error: a web view without the query
    window.matchMedia = undefined;
    expect(isDark()).toBe(true);
  });
});

describe('onThemeChange', () => {
  it('calls back on page switches and system changes until removed', () => {
    const system = systemPrefersDark(false);
    const callback = vi.fn();
    const stop = onThemeChange(callback);
    applyTheme('dark');
    system.change(true);
    expect(callback).toHaveBeenCalledTimes(2);
    stop();
    applyTheme('auto');
    system.change(false);
    expect(callback).toHaveBeenCalledTimes(2);
    expect(system.listeners.size).toBe(0);
  });
});
