// The window tests' start: a piece that is missing is named at once, and a failed start leaves nothing behind.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { descendantsOf, startApp } from './harness.mjs';

describe('startApp', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'qm-harness-'));
  const savedTmp = process.env.TMPDIR;
  after(() => {
    if (savedTmp === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = savedTmp;
    rmSync(scratch, { recursive: true, force: true });
  });

  const cases = [
    {
      description: 'a program that was not built',
      options: { program: join(scratch, 'no-such-program') },
      error: /^Error: the program is not built \(.*no-such-program\): run bash scripts\/build\.sh first$/,
    },
    {
      description: 'no WebKitWebDriver on the path',
      options: { env: { PATH: scratch } },
      error: /^Error: WebKitWebDriver is not installed: run bash scripts\/setup\.sh first$/,
    },
  ];
  for (const [at, { description, options, error }] of cases.entries()) {
    it(`names ${description}, and leaves no home folder nor driver behind`, async () => {
      // The program's home folder is made in the temporary folder of the moment: this case's own.
      const temporary = join(scratch, `tmp-${at}`);
      mkdirSync(temporary);
      process.env.TMPDIR = temporary;
      await assert.rejects(startApp(options), (thrown) => error.test(String(thrown)));
      assert.deepEqual(readdirSync(temporary), []);
      assert.deepEqual(descendantsOf(process.pid), []);
    });
  }
});
