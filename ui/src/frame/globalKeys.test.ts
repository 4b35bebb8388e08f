import { describe, expect, it } from 'vitest';
import { globalKeyAction, type KeyEventLike } from './globalKeys';

document.body.innerHTML = `
  <div id="body"></div>
  <input id="filter">
  <textarea id="notes"></textarea>
  <div class="palette"><input id="palette-query"></div>
  <div class="cm-editor"><div contenteditable="true" id="editor"></div></div>
  <div class="xterm"><textarea id="terminal"></textarea><div class="xterm-rows"><span id="terminal-screen"></span></div></div>`;

const numbered = ['alpha', 'beta'];
const on = (id: string) => document.getElementById(id);

function press(key: string, where: string, mods: { ctrl?: boolean; meta?: boolean } = {}): KeyEventLike {
  return { key, ctrlKey: mods.ctrl ?? false, metaKey: mods.meta ?? false, target: on(where) };
}

describe('global keys', () => {
  const ctrl = { ctrl: true };
  it.each([
    {
      description: 'Ctrl+K outside a field toggles the palette',
      event: press('k', 'body', ctrl),
      action: { type: 'togglePalette' },
    },
    {
      description: 'Command+K does the same',
      event: press('k', 'body', { meta: true }),
      action: { type: 'togglePalette' },
    },
    {
      description: 'Ctrl+K in a text field toggles the palette',
      event: press('k', 'filter', ctrl),
      action: { type: 'togglePalette' },
    },
    {
      description: 'Ctrl+P in the palette query is left to the palette',
      event: press('p', 'palette-query', ctrl),
      action: null,
    },
    {
      description: 'Command+P in the palette query toggles it',
      event: press('p', 'palette-query', { meta: true }),
      action: { type: 'togglePalette' },
    },
    { description: "Ctrl+K in the terminal is the terminal's", event: press('k', 'terminal', ctrl), action: null },
    { description: "Ctrl+K in the code editor is the editor's", event: press('k', 'editor', ctrl), action: null },
    { description: "Ctrl+1 in the terminal is the terminal's", event: press('1', 'terminal', ctrl), action: null },
    { description: 'Ctrl+, opens the settings', event: press(',', 'notes', ctrl), action: { type: 'openSettings' } },
    { description: 'Ctrl+0 shows the overview', event: press('0', 'filter', ctrl), action: { type: 'overview' } },
    {
      description: 'Ctrl+1 opens the first numbered cluster',
      event: press('1', 'body', ctrl),
      action: { type: 'openCluster', context: 'alpha' },
    },
    {
      description: 'Ctrl+2 from a text field opens the second',
      event: press('2', 'filter', ctrl),
      action: { type: 'openCluster', context: 'beta' },
    },
    { description: 'Ctrl+3 with two numbered clusters is left alone', event: press('3', 'body', ctrl), action: null },
    { description: 'a plain 1 is left alone', event: press('1', 'body'), action: null },
    {
      description: 'F1 toggles the help, even from a text field',
      event: press('F1', 'filter'),
      action: { type: 'toggleHelp' },
    },
    { description: 'F1 from the code editor too', event: press('F1', 'editor'), action: { type: 'toggleHelp' } },
    { description: '? outside a field toggles the help', event: press('?', 'body'), action: { type: 'toggleHelp' } },
    { description: '? in a text field is typed', event: press('?', 'filter'), action: null },
    { description: '? in the code editor is typed', event: press('?', 'editor'), action: null },
    { description: ': outside a field opens the palette', event: press(':', 'body'), action: { type: 'openPalette' } },
    { description: ': in a text area is typed', event: press(':', 'notes'), action: null },
    { description: 'an upper-case K is not the shortcut', event: press('K', 'body', ctrl), action: null },
    { description: 'other keys are left alone', event: press('a', 'body', ctrl), action: null },
  ])('$description', ({ event, action }) => {
    expect(globalKeyAction(event, numbered)).toEqual(action);
  });

  // Each global key acts outside the terminal and is left to the shell inside it.
  it.each([
    { key: 'k', mods: ctrl },
    { key: 'k', mods: { meta: true } },
    { key: 'p', mods: ctrl },
    { key: ',', mods: ctrl },
    { key: '0', mods: ctrl },
    { key: '1', mods: ctrl },
    { key: '9', mods: { meta: true } },
    { key: 'F1', mods: {} },
    { key: 'F1', mods: ctrl },
    { key: '?', mods: {} },
    { key: ':', mods: {} },
  ])('$key $mods typed in the terminal goes to the shell', ({ key, mods }) => {
    const all = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'];
    expect(globalKeyAction(press(key, 'body', mods), all)).not.toBeNull();
    expect(globalKeyAction(press(key, 'terminal', mods), all)).toBeNull();
    expect(globalKeyAction(press(key, 'terminal-screen', mods), all)).toBeNull();
  });
});
