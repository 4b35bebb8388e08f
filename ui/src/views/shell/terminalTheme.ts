// The terminal's colours for the page's light and dark themes.
import type { ITheme } from '@xterm/xterm';

const dark: ITheme = {
  background: '#0b0e15',
  foreground: '#e8ebf2',
  cursor: '#2dd4bf',
  selectionBackground: '#2a3243',
};
const light: ITheme = {
  background: '#ffffff',
  foreground: '#1b1f27',
  cursor: '#0f766e',
  selectionBackground: '#cfe8e4',
};

export const terminalTheme = (isDark: boolean): ITheme => ({ ...(isDark ? dark : light) });
