// Comparing dotted version texts ("0.2.10" is newer than "0.2.9").

// A part that is not a whole number reads as NaN, and NaN is never greater: that position answers "not newer".
const part = (parts: string[], index: number) => {
  const text = parts[index];
  if (text === undefined) return 0;
  return /^\d+$/.test(text) ? Number(text) : Number.NaN;
};

// Whether `a` is newer than `b`, by their first three parts (a missing part counts as 0, later parts are ignored).
export function isNewerVersion(a: string, b: string): boolean {
  const left = a.split('.');
  const right = b.split('.');
  for (let index = 0; index < 3; index++) {
    const x = part(left, index);
    const y = part(right, index);
    if (x !== y) return x > y;
  }
  return false;
}
