// The page's theme: the root's data-theme attribute picks the light or dark tokens, and without it the system's
// colour scheme decides. The native window frame follows through the window plugin.
import { setWindowTheme } from '../bridge/plugins';
import type { ThemeSetting } from '../store/persisted';

const darkQuery = '(prefers-color-scheme: dark)';
const themeEvent = 'themechange';

const systemQuery = () => (typeof window.matchMedia === 'function' ? window.matchMedia(darkQuery) : null);

export function applyTheme(theme: ThemeSetting): void {
  const root = document.documentElement;
  if (theme === 'auto') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  // The page's colours do not depend on the window frame: a refused call changes nothing here.
  setWindowTheme(theme === 'auto' ? null : theme).catch(() => {});
  window.dispatchEvent(new Event(themeEvent));
}

export function isDark(): boolean {
  const attribute = document.documentElement.getAttribute('data-theme');
  if (attribute === 'light') return false;
  if (attribute === 'dark') return true;
  return systemQuery()?.matches ?? true;
}

// Calls back on every theme switch of the page and every change of the system's colour scheme.
export function onThemeChange(callback: () => void): () => void {
  const query = systemQuery();
  window.addEventListener(themeEvent, callback);
  query?.addEventListener('change', callback);
  return () => {
    window.removeEventListener(themeEvent, callback);
    query?.removeEventListener('change', callback);
  };
}
