import { afterEach, describe, expect, it } from 'vitest';
import { isMacPlatform, isTypingTarget } from './keys';

afterEach(() => {
  document.body.innerHTML = '';
});

// Builds `html` into the page and returns the element marked with id "target".
function target(html: string): Element | null {
  document.body.innerHTML = html;
  return document.getElementById('target');
}

describe('isTypingTarget', () => {
  it.each([
    { description: 'a text field', html: '<input id="target">', typing: true },
    { description: 'a text area', html: '<textarea id="target"></textarea>', typing: true },
    { description: 'editable content', html: '<div contenteditable="true"><p id="target">x</p></div>', typing: true },
    {
      description: 'content made not editable',
      html: '<div contenteditable="false"><p id="target">x</p></div>',
      typing: false,
    },
    {
      description: 'inside the code editor',
      html: '<div class="cm-editor"><div><span id="target"></span></div></div>',
      typing: true,
    },
    { description: 'the terminal', html: '<div class="xterm"><canvas id="target"></canvas></div>', typing: true },
    { description: 'a button', html: '<button id="target">b</button>', typing: false },
    { description: 'the body', html: '<div id="target"></div>', typing: false },
  ])('$description: $typing', ({ html, typing }) => {
    expect(isTypingTarget({ target: target(html) })).toBe(typing);
  });

  it('no target is not typing', () => expect(isTypingTarget({ target: null })).toBe(false));
});

describe('isMacPlatform', () => {
  it.each([
    ['MacIntel', true],
    ['iPhone', true],
    ['iPad', true],
    ['Linux x86_64', false],
    ['Win32', false],
  ])('%s: %s', (platform, mac) => expect(isMacPlatform(platform)).toBe(mac));
});
