import { describe, expect, it } from 'vitest';
import { terminalTheme } from './terminalTheme';

describe('terminalTheme', () => {
  it.each([
    [true, { background: '#0b0e15', foreground: '#e8ebf2', cursor: '#2dd4bf', selectionBackground: '#2a3243' }],
    [false, { background: '#ffffff', foreground: '#1b1f27', cursor: '#0f766e', selectionBackground: '#cfe8e4' }],
  ])('dark %s', (dark, colours) => expect(terminalTheme(dark)).toEqual(colours));
});
