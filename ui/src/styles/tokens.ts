// The design tokens: every colour of the page comes from these custom properties of the root element. The dark
// values are the default; the light palette applies under the rules of `themeCss`.

export type Theme = 'dark' | 'light';

export interface Token {
  name: string;
  dark: string;
  light: string;
}

const same = (name: string, value: string): Token => ({ name, dark: value, light: value });

export const monoStack = 'ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace';
export const textStack = '-apple-system, BlinkMacSystemFont, "Segoe UI", Inter, Roboto, "Helvetica Neue", sans-serif';

export const tokens: readonly Token[] = [
  { name: '--bg', dark: '#0b0e15', light: '#fff' },
  { name: '--bg-2', dark: '#0f131c', light: '#f6f7f9' },
  { name: '--bg-3', dark: '#151a25', light: '#eceef2' },
  { name: '--bg-hover', dark: '#1a2030', light: '#eef1f6' },
  { name: '--bg-sel', dark: '#112a2c', light: '#dcf5f1' },
  { name: '--border', dark: '#1f2533', light: '#e1e4ea' },
  { name: '--text', dark: '#e8ebf2', light: '#1b1f27' },
  { name: '--text-2', dark: '#a4abbb', light: '#4f5666' },
  { name: '--text-3', dark: '#7f879b', light: '#6b7282' },
  { name: '--accent', dark: '#2dd4bf', light: '#0f766e' },
  { name: '--accent-2', dark: '#14b8a6', light: '#115e59' },
  { name: '--accent-text', dark: '#5eead4', light: '#0f766e' },
  { name: '--on-accent', dark: '#04201c', light: '#fff' },
  { name: '--ok', dark: '#3fb950', light: '#1f883d' },
  { name: '--warn', dark: '#e3b341', light: '#9a6700' },
  { name: '--error', dark: '#ff7b72', light: '#cf222e' },
  { name: '--neutral', dark: '#8a92a6', light: '#6b7282' },
  { name: '--on-error', dark: '#2b0b09', light: '#fff' },
  { name: '--env-prod', dark: '#ff7b72', light: '#cf222e' },
  { name: '--env-stage', dark: '#e3b341', light: '#9a6700' },
  { name: '--env-dev', dark: '#2dd4bf', light: '#0f766e' },
  { name: '--env-local', dark: '#818cf8', light: '#4f46e5' },
  same('--chart-used', '#0d9488'),
  same('--chart-req', '#6366f1'),
  same('--mono', monoStack),
  same('--radius', '6px'),
];

// The log view's ANSI palette, --ansi-0 to --ansi-15: black, red, green, yellow, blue, magenta, cyan, white, then
// the bright variants.
const ansiDark = [
  '#484f58',
  '#ff7b72',
  '#3fb950',
  '#d29922',
  '#58a6ff',
  '#bc8cff',
  '#39c5cf',
  '#b1bac4',
  '#6e7681',
  '#ffa198',
  '#56d364',
  '#e3b341',
  '#79c0ff',
  '#d2a8ff',
  '#56d4dd',
  '#f0f6fc',
];
const ansiLight = [
  '#24292f',
  '#cf222e',
  '#116329',
  '#4d2d00',
  '#0969da',
  '#8250df',
  '#1b7c83',
  '#6e7781',
  '#57606a',
  '#a40e26',
  '#1a7f37',
  '#633c01',
  '#218bff',
  '#a475f9',
  '#3192aa',
  '#8c959f',
];

export const ansiTokens: readonly Token[] = ansiDark.map((dark, i) => ({
  name: `--ansi-${i}`,
  dark,
  light: ansiLight[i],
}));

function declarations(theme: Theme, list: readonly Token[]): string {
  return list.map((token) => `  ${token.name}: ${token[theme]};`).join('\n');
}

// Only the tokens whose light value differs need restating under the light palette.
const lightOverrides = [...tokens, ...ansiTokens].filter((token) => token.light !== token.dark);

// The root rules of both themes:
// 1. the plain root rule holds the dark values (no attribute, no light preference: dark);
// 2. while the system prefers light, the light values apply unless data-theme is "dark";
// 3. data-theme "light" applies them whatever the system prefers;
// 4. data-theme "dark" leaves only the plain rule.
export function themeCss(): string {
  const light = `${declarations('light', lightOverrides)}\n  color-scheme: light;`;
  return [
    `:root {\n${declarations('dark', [...tokens, ...ansiTokens])}\n  color-scheme: dark;\n}`,
    `@media (prefers-color-scheme: light) {\n:root:not([data-theme="dark"]) {\n${light}\n}\n}`,
    `:root[data-theme="light"] {\n${light}\n}`,
  ].join('\n');
}
