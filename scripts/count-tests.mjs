// Reads a Vitest or node --test log on stdin and prints "passed failed".
import { readFileSync } from 'node:fs';
const text = readFileSync(0, 'utf8').replace(/\x1b\[[0-9;]*m/g, '');
let passed = 0, failed = 0;
const vitest = text.match(/^\s*Tests\s+(.*)$/m);
if (vitest) {
  passed = Number(vitest[1].match(/(\d+) passed/)?.[1] ?? 0);
  failed = Number(vitest[1].match(/(\d+) failed/)?.[1] ?? 0);
} else {
  passed = Number(text.match(/^ℹ pass (\d+)/m)?.[1] ?? text.match(/^# pass (\d+)/m)?.[1] ?? 0);
  failed = Number(text.match(/^ℹ fail (\d+)/m)?.[1] ?? text.match(/^# fail (\d+)/m)?.[1] ?? 0);
}
console.log(`${passed} ${failed}`);
