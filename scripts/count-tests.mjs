// Reads the log of one test runner on stdin (CTest, Vitest, node's test runner with its spec or TAP reporter) and
// prints "passed failed skipped" on the first line, then the name of every skipped test it can tell, one a line. A
// skipped test is neither passed nor failed; a log without the runner's summary prints "0 0 0".
import { readFileSync } from 'node:fs';

const text = readFileSync(0, 'utf8').replace(/\x1b\[[0-9;]*m/g, '');
const number = (pattern) => Number(text.match(pattern)?.[1] ?? 0);

function ctest() {
  // "99% tests passed, 1 tests failed out of 250"; skipped and disabled tests are counted among the passed ones
  // there and listed under "The following tests did not run:" as "  12 - Suite.Name (Skipped)".
  const summary = text.match(/\d+% tests passed, (\d+) tests? failed out of (\d+)/);
  if (!summary) return null;
  const names = [...text.matchAll(/^\s*\d+ - (.+) \((?:Skipped|Disabled)\)\s*$/gm)].map((m) => m[1]);
  const failed = Number(summary[1]);
  return { passed: Number(summary[2]) - failed - names.length, failed, skipped: names.length, names };
}

function vitest() {
  // "      Tests  1 failed | 40 passed | 2 skipped | 1 todo (44)"
  const summary = text.match(/^\s*Tests\s+(.*\(\d+\))\s*$/m);
  if (!summary) return null;
  const count = (word) => Number(summary[1].match(new RegExp(`(\\d+) ${word}`))?.[1] ?? 0);
  return { passed: count('passed'), failed: count('failed'), skipped: count('skipped') + count('todo'), names: [] };
}

function nodeRunner() {
  // The spec reporter ends with "ℹ pass 70", "ℹ fail 0", "ℹ cancelled 0", "ℹ skipped 6", "ℹ todo 0"; TAP with
  // "# pass 70" and so on. A cancelled test (a file that failed before its tests ran, a time-out) has failed.
  const prefix = /^ℹ tests \d+/m.test(text) ? 'ℹ' : /^# tests \d+/m.test(text) ? '#' : null;
  if (!prefix) return null;
  const count = (word) => number(new RegExp(`^${prefix} ${word} (\\d+)`, 'm'));
  const names = [...text.matchAll(/^\s*(?:ok \d+ - |﹣ )(.+?)\s*(?:\([\d.]+m?s\)\s*)?# (?:SKIP|TODO)\b/gm)].map(
    (m) => m[1],
  );
  return {
    passed: count('pass'),
    failed: count('fail') + count('cancelled'),
    skipped: count('skipped') + count('todo'),
    names,
  };
}

const counts = ctest() ?? vitest() ?? nodeRunner() ?? { passed: 0, failed: 0, skipped: 0, names: [] };
console.log(`${counts.passed} ${counts.failed} ${counts.skipped}`);
for (const name of counts.names) console.log(name);
