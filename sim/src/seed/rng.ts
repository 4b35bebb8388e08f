// Deterministic randomness for seeded objects: the same seed gives the same cluster.

/** A source of numbers in [0, 1), like Math.random. */
export type Rng = () => number;

/** A small, fast generator (mulberry32) from a 32-bit seed. */
export function makeRng(seed: number): Rng {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A seed for one purpose (a kind, a cluster) derived from the main seed, so that each
 *  stream stays the same when another one draws more or fewer numbers. */
export function subSeed(seed: number, label: string): number {
  let h = (seed ^ 0x9e3779b9) >>> 0;
  for (let i = 0; i < label.length; i++) {
    h = Math.imul(h ^ label.charCodeAt(i), 0x01000193) >>> 0;
  }
  return h;
}

export function randInt(rng: Rng, lo: number, hi: number): number {
  return lo + Math.floor(rng() * (hi - lo + 1));
}

export function pick<T>(rng: Rng, items: readonly T[]): T {
  return items[Math.floor(rng() * items.length)];
}

/** Picks a key of `weights` with probability proportional to its weight. */
export function weighted<K extends string>(rng: Rng, weights: Record<K, number>): K {
  const keys = Object.keys(weights) as K[];
  const total = keys.reduce((sum, k) => sum + weights[k], 0);
  let r = rng() * total;
  for (const k of keys) {
    r -= weights[k];
    if (r < 0) return k;
  }
  return keys[keys.length - 1];
}

const BYTE_HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** Eight random hex digits from one draw. */
function hex8(rng: Rng): string {
  const n = Math.floor(rng() * 4294967296);
  return BYTE_HEX[n >>> 24] + BYTE_HEX[(n >>> 16) & 255] + BYTE_HEX[(n >>> 8) & 255] + BYTE_HEX[n & 255];
}

/** `length` random hex digits, drawn eight at a time (built from whole chunks, not
 *  character by character, so the engine stores one flat string rather than a long rope). */
export function hex(rng: Rng, length: number): string {
  const chunks: string[] = [];
  for (let n = 0; n < length; n += 8) chunks.push(hex8(rng));
  return chunks.join('').slice(0, length);
}

/** A version 4 UUID drawn from the generator. */
export function uuid(rng: Rng): string {
  const h = hex(rng, 32);
  const variant = '89ab'[Math.floor(rng() * 4)];
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-4${h.slice(13, 16)}-${variant}${h.slice(17, 20)}-${h.slice(20, 32)}`;
}

// The alphabet Kubernetes uses for generated name suffixes (no vowels, no look-alikes).
const NAME_ALPHABET = 'bcdfghjklmnpqrstvwxz2456789';

/** A generated-name suffix such as the "x7k2p" of a pod name. */
export function nameSuffix(rng: Rng, length = 5): string {
  let out = '';
  for (let i = 0; i < length; i++) out += NAME_ALPHABET[Math.floor(rng() * NAME_ALPHABET.length)];
  return out;
}

/** A pod-template-hash such as "78dd65bffb". */
export function templateHash(rng: Rng): string {
  return nameSuffix(rng, 10);
}
