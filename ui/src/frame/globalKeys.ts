// The page's global keys, tested in table order on every key-down of the window. Mod is Ctrl or Command.
import { isCodeEditor, isTerminal, isTypingTarget } from '../catalog/keys';

export type KeyAction =
  | { type: 'togglePalette' }
  | { type: 'openSettings' }
  | { type: 'overview' }
  | { type: 'openCluster'; context: string }
  | { type: 'toggleHelp' }
  | { type: 'openPalette' };

export interface KeyEventLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
}

// `numbered`: the clusters that Mod+1 to Mod+9 open, in number order.
export function globalKeyAction(event: KeyEventLike, numbered: readonly string[]): KeyAction | null {
  // A key typed in the terminal is sent to the shell, F1 as well: programs in the container use the function keys.
  if (isTerminal(event.target)) return null;
  const mod = event.ctrlKey || event.metaKey;
  // The code editor keeps every Ctrl key typed in it (Ctrl+K, Ctrl+P, ... are its own there).
  if (mod && !isCodeEditor(event.target)) {
    const key = event.key;
    if (key === 'k' || key === 'p') {
      // Ctrl+P in the palette's query moves its selection up; the palette handles it.
      const inPalette = event.target instanceof Element && event.target.closest('.palette') !== null;
      if (key === 'p' && event.ctrlKey && inPalette) return null;
      return { type: 'togglePalette' };
    }
    if (key === ',') return { type: 'openSettings' };
    if (key === '0') return { type: 'overview' };
    if (key >= '1' && key <= '9' && key.length === 1) {
      const context = numbered[Number(key) - 1];
      return context === undefined ? null : { type: 'openCluster', context };
    }
  }
  if (event.key === 'F1') return { type: 'toggleHelp' };
  if (isTypingTarget(event)) return null;
  if (event.key === '?') return { type: 'toggleHelp' };
  if (event.key === ':') return { type: 'openPalette' };
  return null;
}
