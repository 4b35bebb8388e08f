import { describe, expect, it } from 'vitest';
import { collated, collator, compareCollated, compareTexts, sortKey } from './collation';

// A small deterministic generator, so that a failure names texts that can be tried again.
function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Texts built from the pieces that make orders differ: digit runs with and without leading zeros, letters of both
// cases, the separators of object names, spaces and every other printable character.
const printable = Array.from({ length: 0x5f }, (_, i) => String.fromCharCode(0x20 + i)).join('');
const pieces = [
  '0',
  '00',
  '007',
  '1',
  '2',
  '9',
  '10',
  '19',
  '100',
  '0000000000000000000012',
  'a',
  'A',
  'b',
  'B',
  'z',
  'Z',
  'pod',
  'Pod',
  'web-',
  '-',
  '_',
  '.',
  ' ',
  '/',
  ':',
  '~',
  'é',
];

function text(random: () => number): string {
  let out = '';
  const length = Math.floor(random() * 7);
  for (let i = 0; i < length; i++) {
    out +=
      random() < 0.7
        ? pieces[Math.floor(random() * pieces.length)]
        : printable[Math.floor(random() * printable.length)];
  }
  return out;
}

describe('the ASCII fast path of the collation', () => {
  it('orders 40,000 random pairs of texts exactly as the collator does', () => {
    const random = generator(20261217);
    const disagreements: string[] = [];
    for (let i = 0; i < 40_000 && disagreements.length < 5; i++) {
      const [a, b] = [text(random), text(random)];
      const fast = Math.sign(compareCollated(collated(a), collated(b)));
      if (fast !== Math.sign(collator.compare(a, b)))
        disagreements.push(`${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
    }
    expect(disagreements).toEqual([]);
  });

  it('compares 40,000 random pairs of texts without their keys as their keys compare', () => {
    const random = generator(20261218);
    const disagreements: string[] = [];
    for (let i = 0; i < 40_000 && disagreements.length < 5; i++) {
      const [a, b] = [text(random), text(random)];
      // Long digit runs and long texts leave the fast path; a shared prefix makes the first difference come late.
      const [long, prefix] = [random() < 0.02 ? '7'.repeat(150 + Math.floor(random() * 100)) : '', text(random)];
      const [x, y] = [prefix + a + long, prefix + b];
      const keyed = Math.sign(compareCollated(collated(x), collated(y)));
      if (Math.sign(compareTexts(x, y)) !== keyed) disagreements.push(`${JSON.stringify(x)} vs ${JSON.stringify(y)}`);
    }
    expect(disagreements).toEqual([]);
  });

  it('sorts a list of names as the collator sorts it', () => {
    const random = generator(7);
    const names = Array.from({ length: 3_000 }, () => text(random));
    const fast = names
      .map(collated)
      .sort(compareCollated)
      .map((entry) => entry.text);
    const reference = [...names].sort(collator.compare);
    // Texts the collator takes as equal may stand in either order; compare them by their collation classes.
    expect(fast.map((name, i) => collator.compare(name, reference[i]))).toEqual(names.map(() => 0));
  });

  it.each([
    ['pod-2', 'pod-10', -1],
    ['Pod-1', 'pod-1', 0],
    ['web-007', 'web-7', 0],
    ['a b', 'ab', -1],
    ['node', 'node-1', -1],
  ])('%j against %j gives %i', (a, b, sign) => {
    expect(Math.sign(compareCollated(collated(a), collated(b)))).toBe(sign);
  });

  it.each([
    ['the names of objects', 'web-7f9c-x2', true],
    ['the empty text', '', true],
    ['a text beyond ASCII', 'café', false],
    ['a control character', 'a\u0001b', false],
    ['a digit run too long to key', '9'.repeat(500), false],
  ])('%s get a key: %s', (_, sample, keyed) => {
    expect(sortKey(sample) !== null).toBe(keyed);
  });
});
