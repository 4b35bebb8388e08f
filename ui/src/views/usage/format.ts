// The two number formats of every CPU and memory figure on the page, and the percentage of a ratio. CPU comes in
// cores, memory in bytes, as the core sends them.

const mebibyte = 1_048_576;

// Millicores below one core; whole cores carry no unit.
export function formatCpu(cores: number): string {
  if (cores < 1) return `${Math.round(cores * 1000)}m`;
  return cores < 10 ? cores.toFixed(2) : cores.toFixed(1);
}

export function formatMemory(bytes: number): string {
  const mebibytes = bytes / mebibyte;
  if (mebibytes < 1024) return `${Math.round(mebibytes)} Mi`;
  const gibibytes = mebibytes / 1024;
  return gibibytes < 100 ? `${gibibytes.toFixed(1)} Gi` : `${Math.round(gibibytes)} Gi`;
}

// Not held at 100%: a pod may use more than it asked for, and the text says so.
export const percentText = (ratio: number) => `${Math.round(ratio * 100)}%`;

// A limit or request that is missing or 0 counts as none: nothing is ever divided by it.
export const someAmount = (amount: number | null | undefined): number | null =>
  amount === null || amount === undefined || amount === 0 ? null : amount;
