import { describe, expect, it } from 'vitest';
import { isNewerVersion } from './version';

describe('isNewerVersion', () => {
  it.each([
    { description: 'a later patch, compared as numbers', a: '0.2.10', b: '0.2.9', newer: true },
    { description: 'an earlier patch', a: '0.2.9', b: '0.2.10', newer: false },
    { description: 'a later minor beats a larger patch', a: '0.3.0', b: '0.2.99', newer: true },
    { description: 'a later major', a: '1.0.0', b: '0.9.9', newer: true },
    { description: 'equal versions', a: '0.2.3', b: '0.2.3', newer: false },
    { description: 'a missing part counts as 0', a: '1.0', b: '1.0.0', newer: false },
    { description: 'the other way round', a: '1.0.0', b: '1.0', newer: false },
    { description: 'a shorter text that is newer', a: '1.1', b: '1.0.5', newer: true },
    { description: 'a fourth part is ignored', a: '0.2.3.1', b: '0.2.3', newer: false },
    { description: 'an empty text is no number', a: '0.0.1', b: '', newer: false },
    { description: 'a part that is no number is not greater', a: '0.x.0', b: '0.1.0', newer: false },
    { description: 'nor is a number greater than it', a: '0.2.0', b: '0.x.0', newer: false },
    { description: 'a non-number decides at its own position only', a: '1.x', b: '0.9', newer: true },
    { description: 'a suffix makes the part no number', a: '0.2.4-beta', b: '0.2.3', newer: false },
  ])('$description: $a against $b', ({ a, b, newer }) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});
