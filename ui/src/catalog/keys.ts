// The platform's modifier key and the elements where typed keys belong to the element, not to the page.

export const isMacPlatform = (platform: string) => /Mac|iPhone|iPad/.test(platform);

export const isMac = typeof navigator !== 'undefined' && isMacPlatform(navigator.platform);

// Written directly in front of a key in every shortcut shown ("Ctrl1", "⌘K").
export const modKeyLabel = isMac ? '⌘' : 'Ctrl';

// The terminal: every key typed there belongs to the shell in the container, the page's shortcuts included.
export function isTerminal(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.xterm') !== null;
}

// The code editor keeps the Ctrl keys typed in it.
export function isCodeEditor(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.cm-editor') !== null;
}

function isEditable(target: Element): boolean {
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

// Text fields, editable content, the code editor and the terminal: single-key shortcuts are ignored there.
export function isTypingTarget(event: Pick<Event, 'target'>): boolean {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA') return true;
  if (isEditable(target)) return true;
  return isCodeEditor(target) || isTerminal(target);
}
