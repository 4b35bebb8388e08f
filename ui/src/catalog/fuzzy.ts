// How well a query matches a text: -1 no match; any substring match outranks any subsequence match, earlier and
// shorter texts rank higher, and runs of adjacent characters rank higher. Callers lower-case the query.
export function fuzzyScore(query: string, text: string): number {
  if (query === '') return 0;
  const lower = text.toLowerCase();
  const at = lower.indexOf(query);
  if (at >= 0) return 1000 - at - lower.length / 100;
  let score = 0;
  let previous = -1;
  for (const c of query) {
    const found = lower.indexOf(c, previous + 1);
    if (found < 0) return -1;
    score += found === previous + 1 ? 5 : 1;
    previous = found;
  }
  return score;
}

// Whether `fuzzyScore` gives `query` against `text` a score of at least 0, without scoring: the letters of the query
// in order in the lower-case text. One pass over the text, without the score, for tests of very many texts.
export function fuzzyMatches(query: string, text: string): boolean {
  const lower = text.toLowerCase();
  let previous = -1;
  for (const c of query) {
    previous = lower.indexOf(c, previous + 1);
    if (previous < 0) return false;
  }
  return true;
}

// Which characters a lower-case text holds, as bits: one per letter a to z, four for the digits, one for anything
// else. A text can match a query only if it holds all of the query's bits: a test far cheaper than the match.
export function letterMask(lower: string): number {
  let mask = 0;
  for (let at = 0; at < lower.length; at++) {
    const code = lower.charCodeAt(at);
    if (code >= 0x61 && code <= 0x7a) mask |= 1 << (code - 0x61);
    else if (code >= 0x30 && code <= 0x39) mask |= 1 << (26 + ((code - 0x30) & 3));
    else mask |= 1 << 30;
  }
  return mask;
}
