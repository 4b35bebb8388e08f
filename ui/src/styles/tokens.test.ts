import { afterEach, describe, expect, it } from 'vitest';
import { themeCss, tokens } from './tokens';

// The values the root takes in one state: the rules of the generated style sheet whose selector matches the root,
// with the light-preference rule counted only while the system prefers light.
function rootValues(attribute: string | null, systemPrefersLight: boolean): Map<string, string> {
  const root = document.documentElement;
  if (attribute) root.setAttribute('data-theme', attribute);
  else root.removeAttribute('data-theme');
  const style = document.createElement('style');
  style.textContent = themeCss();
  document.head.append(style);
  const sheet = style.sheet as CSSStyleSheet;
  const values = new Map<string, string>();
  const apply = (rule: CSSStyleRule) => {
    if (!root.matches(rule.selectorText)) return;
    // Spaces after commas are the style sheet reader's own (a font stack comes back without them).
    for (const name of Array.from(rule.style)) values.set(name, rule.style.getPropertyValue(name).trim());
  };
  for (const rule of Array.from(sheet.cssRules)) {
    if (rule instanceof CSSMediaRule) {
      expect(rule.conditionText).toBe('(prefers-color-scheme: light)');
      if (systemPrefersLight) Array.from(rule.cssRules).forEach((inner) => apply(inner as CSSStyleRule));
    } else {
      apply(rule as CSSStyleRule);
    }
  }
  return values;
}

afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
  document.head.innerHTML = '';
});

describe('theme selection', () => {
  it.each([
    { description: 'no attribute, system prefers dark or nothing', attribute: null, light: false, theme: 'dark' },
    { description: 'no attribute, system prefers light', attribute: null, light: true, theme: 'light' },
    { description: '"dark" on a system that prefers light', attribute: 'dark', light: true, theme: 'dark' },
    { description: '"light" on a system that prefers dark', attribute: 'light', light: false, theme: 'light' },
    { description: '"light" on a system that prefers light', attribute: 'light', light: true, theme: 'light' },
  ] as const)('$description: $theme', ({ attribute, light, theme }) => {
    const values = rootValues(attribute, light);
    expect(values.get('color-scheme')).toBe(theme);
    const unspaced = (text?: string) => text?.replace(/,\s+/g, ',');
    for (const token of tokens) expect(unspaced(values.get(token.name)), token.name).toBe(unspaced(token[theme]));
    expect(values.get('--ansi-1')).toBe(theme === 'dark' ? '#ff7b72' : '#cf222e');
  });
});

describe('tokens', () => {
  it.each([
    { name: '--bg', dark: '#0b0e15', light: '#fff' },
    { name: '--bg-sel', dark: '#112a2c', light: '#dcf5f1' },
    { name: '--accent', dark: '#2dd4bf', light: '#0f766e' },
    { name: '--on-accent', dark: '#04201c', light: '#fff' },
    { name: '--error', dark: '#ff7b72', light: '#cf222e' },
    { name: '--env-local', dark: '#818cf8', light: '#4f46e5' },
  ])('$name is $dark dark and $light light', ({ name, dark, light }) => {
    expect(rootValues(null, false).get(name)).toBe(dark);
    expect(rootValues('light', false).get(name)).toBe(light);
  });

  it.each(['--chart-used', '--chart-req', '--mono', '--radius'])('%s is the same in both themes', (name) => {
    expect(rootValues('light', true).get(name)).toBe(rootValues('dark', false).get(name));
  });
});
