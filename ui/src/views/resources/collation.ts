// The table's text order: the locale's collation with digit runs compared as numbers (pod-2 before pod-10), case and
// accents ignored. Comparing through the collator costs too much for a sort of a hundred thousand rows on every
// change, so printable ASCII texts (nearly every name and cell) get a sort key once, built from the collator's own
// order of the ASCII characters, that compares with plain `<` exactly as the collator compares the texts. Any
// other text is compared by the collator itself.

export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// A key holds one code unit per character; a digit run becomes a marker, its length and its digits without leading
// zeros. Every unit stays below 0x100, so that a key is a one-byte string: the engines compare those fastest.
const unitBase = 0x20;
const longestDigitRun = 200;

interface AsciiOrder {
  // Per printable ASCII code: its key unit, or -1 for a character the collator ignores.
  units: Int32Array;
  digitMarker: number;
}

// Ranks the printable ASCII characters as the collator orders them; characters it takes as equal (a and A) share
// a rank.
function asciiOrder(): AsciiOrder {
  const chars: string[] = [];
  for (let code = 0x20; code < 0x7f; code++) chars.push(String.fromCharCode(code));
  const units = new Int32Array(0x80).fill(-1);
  const ranked = chars.filter((char) => collator.compare(char, '') !== 0).sort(collator.compare);
  let rank = 0;
  ranked.forEach((char, index) => {
    if (index > 0 && collator.compare(ranked[index - 1], char) !== 0) rank++;
    units[char.charCodeAt(0)] = unitBase + rank;
  });
  return { units, digitMarker: units['0'.charCodeAt(0)] };
}

const isDigit = (code: number) => code >= 0x30 && code <= 0x39;

// The units of the key being made, kept between calls.
const keyUnits: number[] = [];

function keyWith(order: AsciiOrder, text: string): string | null {
  keyUnits.length = 0;
  for (let at = 0; at < text.length;) {
    const code = text.charCodeAt(at);
    if (code < 0x20 || code >= 0x7f) return null;
    if (!isDigit(code)) {
      const unit = order.units[code];
      if (unit >= 0) keyUnits.push(unit);
      at++;
      continue;
    }
    let end = at;
    while (end < text.length && isDigit(text.charCodeAt(end))) end++;
    let start = at;
    while (start < end && text.charCodeAt(start) === 0x30) start++;
    if (end - start > longestDigitRun) return null;
    keyUnits.push(order.digitMarker, unitBase + (end - start));
    for (let digit = start; digit < end; digit++) keyUnits.push(text.charCodeAt(digit));
    at = end;
  }
  // Made in one piece: a key joined from pieces holds every piece until it is first compared, many times its size.
  // Keys are short; a list of this size never reaches the engine's argument limit.
  return keyUnits.length > 4096 ? null : String.fromCharCode.apply(null, keyUnits);
}

// Texts whose order the character ranks alone could get wrong in a locale that joins letters (ch, ll, aa, ij);
// when the keys disagree with the collator on any of them, every text goes through the collator.
const probes: readonly [string, string][] = [
  ['ch', 'cz'],
  ['ch', 'd'],
  ['ch', 'h'],
  ['ll', 'lz'],
  ['ll', 'm'],
  ['aa', 'az'],
  ['aa', 'z'],
  ['ij', 'iz'],
  ['ij', 'y'],
  ['dz', 'e'],
  ['cs', 'd'],
  ['ny', 'o'],
  ['a-1', 'a1'],
  ['a 2', 'a10'],
  ['x01y', 'x1z'],
];

function agreesWithCollator(order: AsciiOrder): boolean {
  return probes.every(([a, b]) => {
    const [ka, kb] = [keyWith(order, a), keyWith(order, b)];
    return ka !== null && kb !== null && Math.sign(compareKeys(ka, kb)) === Math.sign(collator.compare(a, b));
  });
}

const order = asciiOrder();
const fastPath = agreesWithCollator(order);

// The text's sort key, or null when only the collator can order it.
export function sortKey(text: string): string | null {
  return fastPath ? keyWith(order, text) : null;
}

// Whether `text` gets a key: every character printable ASCII, no digit run too long, and a key of bounded length.
function keyable(text: string): boolean {
  let units = 0;
  for (let at = 0; at < text.length;) {
    const code = text.charCodeAt(at);
    if (code < 0x20 || code >= 0x7f) return false;
    if (!isDigit(code)) {
      if (order.units[code] >= 0) units++;
      at++;
      continue;
    }
    let end = at;
    while (end < text.length && isDigit(text.charCodeAt(end))) end++;
    while (at < end && text.charCodeAt(at) === 0x30) at++;
    if (end - at > longestDigitRun) return false;
    units += 2 + end - at;
    at = end;
  }
  return units <= 4096;
}

// The end of the digit run at `at`.
function digitRunEnd(text: string, at: number): number {
  while (at < text.length && isDigit(text.charCodeAt(at))) at++;
  return at;
}

// The first place at or after `at` whose character the collator does not ignore.
function nextCounted(text: string, at: number): number {
  while (at < text.length && !isDigit(text.charCodeAt(at)) && order.units[text.charCodeAt(at)] < 0) at++;
  return at;
}

// Whether `text` gets a sort key.
export const hasSortKey = (text: string) => fastPath && keyable(text);

// Compares two texts that both get a key as their keys compare, without making the keys: for picking a few rows out
// of very many, where making every row's key would cost more than the picking.
export function compareKeyedTexts(a: string, b: string): number {
  let i = nextCounted(a, 0);
  let j = nextCounted(b, 0);
  while (i < a.length && j < b.length) {
    const ca = a.charCodeAt(i);
    const cb = b.charCodeAt(j);
    if (isDigit(ca) && isDigit(cb)) {
      // A digit run's key: the marker, the length without leading zeros, the digits.
      const endA = digitRunEnd(a, i);
      const endB = digitRunEnd(b, j);
      while (i < endA && a.charCodeAt(i) === 0x30) i++;
      while (j < endB && b.charCodeAt(j) === 0x30) j++;
      if (endA - i !== endB - j) return endA - i < endB - j ? -1 : 1;
      for (; i < endA; i++, j++) {
        const difference = a.charCodeAt(i) - b.charCodeAt(j);
        if (difference !== 0) return difference < 0 ? -1 : 1;
      }
    } else {
      const ua = isDigit(ca) ? order.digitMarker : order.units[ca];
      const ub = isDigit(cb) ? order.digitMarker : order.units[cb];
      if (ua !== ub) return ua < ub ? -1 : 1;
      i++;
      j++;
    }
    i = nextCounted(a, i);
    j = nextCounted(b, j);
  }
  return i < a.length ? 1 : j < b.length ? -1 : 0;
}

// Compares two texts as `compareCollated` compares them, without making their keys.
export const compareTexts = (a: string, b: string) =>
  hasSortKey(a) && hasSortKey(b) ? compareKeyedTexts(a, b) : collator.compare(a, b);

export function compareKeys(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// A text with its key, made once per row and column.
export interface Collated {
  text: string;
  key: string | null;
}

export const collated = (text: string): Collated => ({ text, key: sortKey(text) });

export function compareCollated(a: Collated, b: Collated): number {
  if (a.key !== null && b.key !== null) return compareKeys(a.key, b.key);
  return collator.compare(a.text, b.text);
}
